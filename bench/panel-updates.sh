#!/usr/bin/env bash
# The expanded panel under a stream of reports: 150 events listed, then 50
# reports a second for 10 seconds (new events pushing old ones out, running
# ones updated). Reports the application's CPU and the frame intervals while
# the list changes. Target: no frame interval above 16.7 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash
BUILD=${BUILD:-build}

work=$(mktemp -d)
APP_PID= XVFB_PID=
trap 'stop_pid "$APP_PID"; stop_pid "$XVFB_PID"; rm -rf "$work"' EXIT

start_desktop_app "$work"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }

post /clear '{}'
for i in $(seq 150); do
  post /event "{\"id\":\"e$i\",\"title\":\"build $i\",\"subtitle\":\"step $i\",\"status\":\"info\",\"source\":\"shell\",\"sound\":false}"
done
post /open '{}'
sleep 2

mark=$(wc -l <"$work/app.err")
before=$(cpu_ticks); start=$(date +%s.%N)
posts=()
for i in $(seq 500); do
  if ((i % 2)); then
    body="{\"id\":\"n$i\",\"title\":\"deploy $i\",\"status\":\"success\",\"source\":\"deploy\",\"sound\":false}"
  else
    body="{\"id\":\"e$((i % 150 + 1))\",\"title\":\"build\",\"status\":\"running\",\"progress\":0.$((i % 10)),\"source\":\"shell\"}"
  fi
  post /event "$body" &
  posts+=($!)
  sleep 0.02
done
wait "${posts[@]}"
after=$(cpu_ticks); end=$(date +%s.%N)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN {printf "application CPU while 50 reports a second arrive: %.1f %% of one core\n", 100 * t / hz / (e - s)}'
tail -n +"$((mark + 1))" "$work/app.err" | grep 'Frame rendered' | tail -n +2 |
  sed -n 's/.*frameDelta=\([0-9]*\).*/\1/p' | awk '$1 < 100' | sort -n >"$work/intervals"
awk '{v[NR] = $1} END {
  printf "frame intervals (%d frames): median %d ms, 95th percentile %d ms, longest %d ms (target <= 16.7 ms)\n",
    NR, v[int(NR / 2) + 1], v[int(NR * 0.95) + 1], v[NR] }' "$work/intervals"
worst=$(tail -1 "$work/intervals")
((${worst:-0} <= 16))
