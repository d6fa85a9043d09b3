#!/usr/bin/env bash
# The headless application under a desktop session's soft limit of 1,024
# descriptors: 1,100 connections send half a request and stop; a new POST
# /event must still be answered within 100 ms, and the stalled connections are
# closed about 10 s later (the server's stall timeout).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash
BUILD=${BUILD:-build}
STALLED=${STALLED:-1100}

work=$(mktemp -d)
APP_PID=
trap 'stop_pid "$APP_PID"; rm -rf "$work"' EXIT

APP_ENV="prlimit --nofile=1024:$(ulimit -Hn)" start_headless_app "$work/app"

python3 - "$APP_PORT" "$STALLED" <<'PY'
import resource, select, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
stalled = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /event HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n")
    stalled.append(s)
opened = time.monotonic()
body = b'{"title":"still reachable"}'
start = time.monotonic()
c = socket.create_connection(("127.0.0.1", port))
c.sendall(b"POST /event HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
c.settimeout(5)
answer = b""
try:
    while True:
        chunk = c.recv(65536)
        if not chunk:
            break
        answer += chunk
except socket.timeout:
    pass
latency = (time.monotonic() - start) * 1000
ok = answer.startswith(b"HTTP/1.1 200")
print(f"{count} stalled connections; POST /event answered in {latency:.1f} ms"
      f" ({'200' if ok else 'no answer'}; target < 100 ms)")
pending = {s.fileno(): s for s in stalled}
first = last = None
poller = select.poll()
for fd in pending:
    poller.register(fd, select.POLLIN | select.POLLHUP)
deadline = time.monotonic() + 30
while pending and time.monotonic() < deadline:
    for fd, _ in poller.poll(500):
        poller.unregister(fd)
        pending.pop(fd).close()
        now = time.monotonic() - opened
        first = now if first is None else first
        last = now
closed = count - len(pending)
print(f"stalled connections closed: {closed} of {count}, first after {first or 0:.1f} s, last after {last or 0:.1f} s"
      f" (stall timeout 10 s)")
sys.exit(0 if ok and latency < 100 and not pending and first >= 9 else 1)
PY
