#!/usr/bin/env bash
# The expanded panel under a stream of reports: 150 events listed, then 50
# reports a second for 10 seconds (new events pushing old ones out, running
# ones updated) while the user scrolls the list with the wheel. Reports the
# application's CPU, the frame intervals while the list scrolls (frames are
# drawn on demand, so only motion has a frame due at every refresh) and the
# longest frame. Target: no frame interval above 16.7 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash
BUILD=${BUILD:-build}

# KEEP_WORK=folder keeps the application's log and home there for a look afterwards.
work=${KEEP_WORK:-$(mktemp -d)}
APP_PID="" XVFB_PID=""
SCROLL_PID=
trap 'stop_pid "$SCROLL_PID"; stop_pid "$APP_PID"; stop_pid "$XVFB_PID"; [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"' EXIT

start_desktop_app "$work"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }

post /clear '{}'
for i in $(seq 150); do
  post /event "{\"id\":\"e$i\",\"title\":\"build $i\",\"subtitle\":\"step $i\",\"status\":\"info\",\"source\":\"shell\",\"sound\":false}"
done
post /open '{}'
sleep 2

# The pointer over the list; the wheel scrolls it down and up again while
# the reports arrive.
xdotool mousemove 640 240
sleep 0.5
scroll() {
  while :; do
    xdotool click --repeat 8 --delay 120 5
    xdotool click --repeat 8 --delay 120 4
  done
}

mark=$(wc -l <"$work/app.err")
scroll &
SCROLL_PID=$!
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
kill "$SCROLL_PID"; wait "$SCROLL_PID" 2>/dev/null || true
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN {printf "application CPU while 50 reports a second arrive and the list scrolls: %.1f %% of one core\n", 100 * t / hz / (e - s)}'
motion_intervals "$work/app.err" "$mark" | sort -n >"$work/intervals"
awk '{v[NR] = $1} END {
  printf "frame intervals while the list scrolls (%d frames): median %d ms, 95th percentile %d ms, longest %d ms (target <= 16.7 ms)\n",
    NR, v[int(NR / 2) + 1], v[int(NR * 0.95) + 1], v[NR] }' "$work/intervals"
tail -n +"$((mark + 1))" "$work/app.err" | sed -n 's/.*Frame rendered.* in \([0-9]*\)ms.*/\1/p' | sort -n | tail -1 |
  awk '{printf "longest frame (polish, sync, render and flush): %d ms\n", $1}'
worst=$(tail -1 "$work/intervals")
[[ -s $work/intervals ]] && ((${worst:-0} <= 16))
