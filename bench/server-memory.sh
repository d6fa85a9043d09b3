#!/usr/bin/env bash
# Resident size of the headless application after 100,000 posted events (the
# store keeps 150). Target: under 30 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash
BUILD=${BUILD:-build}
EVENTS=${EVENTS:-100000}

work=$(mktemp -d)
APP_PID="" wrk_pid=""
trap 'stop_pid "$wrk_pid"; stop_pid "$APP_PID"; rm -rf "$work"' EXIT

# One wrk thread stops once it has seen the wanted number of answers and leaves
# a mark, upon which wrk is interrupted to report; every event gets a new id,
# so the store keeps trimming its list.
cat >"$work/count.lua" <<LUA
local sent, answered, wanted = 0, 0, $EVENTS
local mark = "$work/done"
request = function()
  sent = sent + 1
  local body = '{"id":"bench-' .. sent .. '","title":"npm run build","subtitle":"web","status":"info","sound":false}'
  return wrk.format("POST", "/event", {["Content-Type"] = "application/json", ["Connection"] = "close"}, body)
end
response = function(status)
  answered = answered + 1
  if answered == wanted then
    io.open(mark, "w"):close()
    wrk.thread:stop()
  end
end
done = function(summary)
  io.write(string.format("answered %d (errors: %d non-2xx, %d socket)\n", summary.requests,
    summary.errors.status, summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
LUA

start_headless_app "$work/app"
rss() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$APP_PID/status"; }
echo "after start: RSS $(( $(rss VmRSS) / 1024 )) MB"
wrk -t1 -c16 -d300s -s "$work/count.lua" "http://127.0.0.1:$APP_PORT/event" >"$work/wrk.out" &
wrk_pid=$!
while [[ ! -e $work/done ]] && kill -0 "$wrk_pid" 2>/dev/null; do sleep 0.2; done
kill -INT "$wrk_pid" 2>/dev/null || true
wait "$wrk_pid" || true
grep answered "$work/wrk.out"
listed=$(curl -s "http://127.0.0.1:$APP_PORT/events" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["events"]))')
sleep 1
# MEMORY_DETAIL=1 lists the mappings that hold more than 1 MB.
[[ -n ${MEMORY_DETAIL:-} ]] && awk '/^[0-9a-f]+-/ {name=$6} /^Rss:/ && $2 > 1000 {print $2 " kB " name " " range} /^[0-9a-f]+-/ {range=$1}' "/proc/$APP_PID/smaps"
rss_kb=$(rss VmRSS)
echo "after $EVENTS events: RSS $((rss_kb / 1024)) MB ($rss_kb kB), peak $(( $(rss VmHWM) / 1024 )) MB; store lists $listed events (target < 30 MB)"
(( rss_kb < 30 * 1024 )) || { echo "above target"; exit 1; }
