#!/usr/bin/env bash
# The brell after a day of use, on a display (Xvfb, the software renderer):
# 6,000 events (new ids, updates, dismissals; long, CJK, Arabic and emoji
# titles) and 80 opens and closes of the panel, then 10 s with the panel
# closed. Reports resident size, private anonymous and file-backed pages at
# start (a live event) and after the day; then once every event is gone and
# the brell has stood idle (nothing on screen) for 8 s. Target: private
# anonymous memory within 5 MB of the figure at start, closed for 10 s.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash
BUILD=${BUILD:-build}
EVENTS=${EVENTS:-6000}
OPENS=${OPENS:-80}

work=$(mktemp -d)
APP_PID= XVFB_PID=
trap 'stop_pid "$APP_PID"; stop_pid "$XVFB_PID"; rm -rf "$work"' EXIT

FRAME_LOG_RULES= start_desktop_app "$work"
# Resident, private anonymous and file-backed pages, in kB.
sizes() { awk '$1 == "VmRSS:" {r = $2} $1 == "RssAnon:" {a = $2} $1 == "RssFile:" {f = $2} END {print r, a, f}' "/proc/$APP_PID/status"; }

post /clear '{}'
post /event '{"id":"bench","title":"npm run build","status":"running","source":"shell","progress":0.5}'
sleep 3
read -r rss0 anon0 file0 < <(sizes)

python3 - "$APP_PORT" "$EVENTS" "$OPENS" <<'PY'
import http.client, json, sys, time
port, events, opens = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
def post(path, body):
    global conn
    for _ in range(2):
        try:
            conn.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
            conn.getresponse().read()
            return
        except (http.client.HTTPException, OSError):
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
titles = [
    "Deploy the payments service to the staging cluster in eu-west-1 after the schema migration {}",
    "ビルドが完了しました・テスト {} 件",
    "اكتمل البناء بنجاح رقم {}",
    "🚀 Release {} shipped 🎉✨",
    "npm test -- --watch=false --reporters=default {}",
    "编译失败：找不到模块 {}",
]
statuses = ["running", "success", "failure", "warning", "info"]
every = max(1, events // max(1, opens))
for i in range(events):
    kind = i % 3
    if kind == 0 or i < 10:
        post("/event", {"id": f"day-{i}", "title": titles[i % len(titles)].format(i), "status": "running",
                        "project": f"p{i % 7}", "subtitle": titles[(i + 2) % len(titles)].format(i)})
    elif kind == 1:
        j = i - 1
        post("/event", {"id": f"day-{j - j % 3}", "title": titles[j % len(titles)].format(j),
                        "status": statuses[1 + i % 4], "ttl": 1})
    else:
        post("/event", {"id": f"day-{i - 30 - (i - 30) % 3}", "status": "dismiss"})
    if i % every == every - 1:
        post("/open", {})
        time.sleep(0.5)
        post("/close", {})
        time.sleep(0.3)
PY

post /event '{"id":"bench","title":"npm run build","status":"running","source":"shell","progress":0.5}'
post /close '{}'
sleep 10
read -r rss1 anon1 file1 < <(sizes)
awk -v r0="$rss0" -v a0="$anon0" -v f0="$file0" -v r1="$rss1" -v a1="$anon1" -v f1="$file1" -v n="$EVENTS" -v o="$OPENS" 'BEGIN {
  printf "at start, a live event: %.1f MB resident, %.1f MB private anonymous, %.1f MB file-backed\n", r0 / 1024, a0 / 1024, f0 / 1024
  printf "after %d events and %d opens, closed for 10 s: %.1f MB resident, %.1f MB private anonymous (%+.1f MB, target within 5 MB), %.1f MB file-backed\n",
    n, o, r1 / 1024, a1 / 1024, (a1 - a0) / 1024, f1 / 1024 }'

# A quiet brell: every event gone, nothing on screen.
python3 - "$APP_PORT" "$EVENTS" <<'PY'
import http.client, json, sys
port, events = int(sys.argv[1]), int(sys.argv[2])
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
for i in ["bench"] + [f"day-{i}" for i in range(events) if i % 3 == 0 or i < 10]:
    conn.request("POST", "/event", json.dumps({"id": i, "status": "dismiss"}), {"Content-Type": "application/json"})
    conn.getresponse().read()
PY
post /clear '{}'
sleep 8
read -r rss2 anon2 file2 < <(sizes)
awk -v a0="$anon0" -v r2="$rss2" -v a2="$anon2" -v f2="$file2" 'BEGIN {
  printf "then idle for 8 s: %.1f MB resident, %.1f MB private anonymous (%+.1f MB), %.1f MB file-backed\n",
    r2 / 1024, a2 / 1024, (a2 - a0) / 1024, f2 / 1024 }'
(( anon1 - anon0 <= 5 * 1024 ))
