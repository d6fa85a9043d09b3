#!/usr/bin/env bash
# The brell on a display (Xvfb, the default software renderer): resident size
# with a live event, and again once the panel has been opened and closed and
# has stood closed long enough to give its memory back; CPU while one spinner
# turns, frames drawn while nothing moves, and the longest interval between
# frames while the panel expands (the first expand after such a release
# included). Targets: under 50 MB with a live event; under 2 % of one core; no
# frame in 2 s idle or with a finished event standing still; no interval above
# 16.7 ms during an expand. The size after use is reported beside the live one.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash
BUILD=${BUILD:-build}

work=$(mktemp -d)
APP_PID="" XVFB_PID=""
trap 'stop_pid "$APP_PID"; stop_pid "$XVFB_PID"; rm -rf "$work"' EXIT

# Size and CPU without the frame log, whose formatting and writing would be
# counted as the application's own work; the frame counts on a second start.
FRAME_LOG_RULES="" start_desktop_app "$work"
frames() { grep -c 'Frame rendered' "$work/app.err" || true; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }
hz=$(getconf CLK_TCK)
status=0

post /clear '{}'
post /event '{"id":"bench","title":"npm run build","status":"running","source":"shell","progress":0.5}'
sleep 3
rss=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$APP_PID/status")
awk -v kb="$rss" 'BEGIN {printf "resident size with a live event: %.1f MB (target < 50 MB)\n", kb / 1024}' 
((rss < 50 * 1024)) || status=1

before=$(cpu_ticks); start=$(date +%s.%N)
sleep 10
after=$(cpu_ticks); end=$(date +%s.%N)
cpu=$(awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN {printf "%.2f", 100 * t / hz / (e - s)}')
echo "CPU while one spinner turns: $cpu % of one core (target < 2 %)"
awk -v c="$cpu" 'BEGIN {exit !(c < 2)}' || status=1

# The state users live in: the panel opened once and closed again. Its memory
# goes back 5 s after it closes (PanelMemory::releaseAfterMs).
post /open '{}'
sleep 1.5
post /close '{}'
sleep 1.5
used=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$APP_PID/status")
sleep 6
released=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$APP_PID/status")
awk -v live="$rss" -v used="$used" -v rel="$released" 'BEGIN {
  printf "resident size after one open and close: %.1f MB just closed, %.1f MB once released (%+.1f MB from the live figure)\n",
    used / 1024, rel / 1024, (rel - live) / 1024 }'

stop_pid "$APP_PID"; stop_pid "$XVFB_PID"
start_desktop_app "$work"
post /clear '{}'
post /event '{"id":"bench","title":"npm run build","status":"success","subtitle":"Built in 3s","source":"shell","ttl":60}'
sleep 2
count=$(frames); sleep 2; still=$(( $(frames) - count ))
echo "frames in 2 s with a finished event standing still: $still (target 0)"
((still == 0)) || status=1

post /clear '{}'
sleep 2
count=$(frames); sleep 2; idle=$(( $(frames) - count ))
echo "frames in 2 s idle: $idle (target 0)"
((idle == 0)) || status=1

post /event '{"id":"bench2","title":"cargo test","status":"running","source":"shell","progress":0.3}'
sleep 1.5
# One open and close, and a wait until the panel's memory has gone back: the
# first round below opens a panel made afresh.
post /open '{}'
sleep 1.2
post /close '{}'
sleep 6.5
: >"$work/intervals"
for _ in 1 2 3 4 5; do
  mark=$(wc -l <"$work/app.err")
  post /open '{}'
  sleep 1.2
  motion_intervals "$work/app.err" "$mark" >>"$work/intervals"
  mark=$(wc -l <"$work/app.err")
  post /close '{}'
  sleep 1.2
  motion_intervals "$work/app.err" "$mark" >>"$work/intervals"
done
sort -n "$work/intervals" | awk '{v[NR] = $1} END {
  printf "frame intervals while the panel opens and closes (5 rounds, %d frames): median %d ms, 95th percentile %d ms, longest %d ms (target <= 16.7 ms)\n",
    NR, v[int(NR / 2) + 1], v[int(NR * 0.95) + 1], v[NR] }'
worst=$(sort -n "$work/intervals" | tail -1)
((${worst:-0} <= 16)) || status=1
exit $status
