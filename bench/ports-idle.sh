#!/usr/bin/env bash
# The headless application idle for 60 seconds with 20 dev servers listening:
# its CPU time. Target: under 0.5 % of one core.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD=${BUILD:-build}
seconds=${IDLE_SECONDS:-60}
source bench/common.bash
source bench/dev-servers.bash
root=$(mktemp -d)
APP_PID=
DEV_PIDS=()
trap 'stop_pid "$APP_PID"; stop_dev_servers; rm -rf "$root"' EXIT

start_headless_app "$root"
sleep 1
start_dev_servers 20 "$root" # after the first scan, so that each is announced
sleep 6

ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
listed=$(curl -sf "http://127.0.0.1:$APP_PORT/events" | grep -o '"source":"port"' | wc -l || true)
python3 - "$before" "$after" "$(getconf CLK_TCK)" "$seconds" "$listed" <<'PY'
import sys
before, after, hz, seconds, listed = (float(x) for x in sys.argv[1:])
cpu = (after - before) / hz
share = 100 * cpu / seconds
print(f"dev servers listening:     20 (port events in the store: {int(listed)})")
print(f"application CPU, {seconds:.0f} s idle: {cpu * 1000:.0f} ms = {share:.3f} % of one core (target: under 0.5 %)")
sys.exit(0 if share < 0.5 else 1)
PY
