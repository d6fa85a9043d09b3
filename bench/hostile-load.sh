#!/usr/bin/env bash
# Memory and /health latency of the application (on Xvfb, so that permission
# requests are held) under the loads of a hostile or careless sender: 400
# connections of another user that send 1 MB each, 60 events with 969 kB
# titles, 3,000 permission requests. Target: /health within 10 ms under each.
# Runs as root (another user's connections come from nobody).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash
BUILD=${BUILD:-build}
status=0
for load in ${LOADS:-strangers titles requests}; do
  work=$(mktemp -d)
  FRAME_LOG_RULES= start_desktop_app "$work"
  echo "-- $load"
  python3 bench/hostile-load.py "$APP_PORT" "$APP_PID" "$load" || status=1
  stop_pid "$APP_PID"; stop_pid "$XVFB_PID"
  rm -rf "$work"
done
exit $status
