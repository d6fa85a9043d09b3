#!/usr/bin/env python3
# The loads of a hostile or careless sender, against a running application:
# refused peers that send a megabyte each, events with huge titles, thousands
# of permission requests. Prints the application's resident size and how long
# /health takes under each. usage: hostile-load.py PORT PID LOAD
import json, os, socket, statistics, subprocess, sys, time

port, pid, load = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]


def rss_mb():
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def exchange(request, timeout=30):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(request)
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    return data


def post(path, body):
    return exchange(b"POST " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


def health(count=20):
    """Milliseconds /health takes, median and worst of count tries."""
    times = []
    for _ in range(count):
        start = time.perf_counter()
        exchange(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), max(times)


def report(label, first=None):
    median, worst = health()
    first_text = f", first {first:.1f} ms" if first is not None else ""
    print(f"{label}: RSS {rss_mb():.0f} MB; /health median {median:.2f} ms, worst {worst:.2f} ms{first_text}")
    return worst


def timed_health():
    start = time.perf_counter()
    exchange(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", timeout=300)
    return (time.perf_counter() - start) * 1000


STRANGER = r"""
import socket, sys, time
port, count, size = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
held = []
for _ in range(count):
    s = socket.create_connection(('127.0.0.1', port))
    s.setblocking(False)
    held.append([s, b'POST /event HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n' + b'x' * size])
# Everything sent that the server takes, without ever finishing a request.
deadline = time.time() + 30
while time.time() < deadline and any(item[1] for item in held):
    for item in held:
        if item[1]:
            try:
                n = item[0].send(item[1][:65536])
                item[1] = item[1][n:]
            except BlockingIOError:
                pass
            except OSError:
                item[1] = b''
print('sent', flush=True)
time.sleep(60)
"""

worst = 0.0
time.sleep(6)  # the greeting's flash and motion end first
report("idle")
if load == "strangers":
    stranger = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "python3", "-c",
                                 STRANGER, str(port), "400", "999000"], stdout=subprocess.PIPE, text=True)
    stranger.stdout.readline()
    time.sleep(1)
    worst = report("400 connections of another user, 1 MB sent each")
    stranger.kill()
elif load == "titles":
    title = "x" * 969000
    for i in range(60):
        post("/event", json.dumps({"id": f"huge-{i}", "title": title, "sound": False}).encode())
    first = timed_health()
    worst = max(report("60 events with 969 kB titles", first), first)
    start = time.perf_counter()
    events = exchange(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    print(f"  GET /events: {(time.perf_counter() - start) * 1000:.1f} ms, {len(events) / 1024:.0f} kB")
elif load == "requests":
    held = []
    for i in range(3000):
        body = json.dumps({"session_id": f"s{i}", "cwd": "/home/dev/web", "hook_event_name": "PermissionRequest",
                           "tool_name": "Bash", "tool_input": {"command": "npm test"}}).encode()
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"POST /hooks/claude HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        held.append(s)
    # The first answer waits behind the burst itself (the throughput); the
    # target holds for the application with the requests in it.
    first = timed_health()
    time.sleep(2)
    worst = report("3,000 permission requests sent, their connections open", first)
    for s in held:
        s.close()
print(f"worst /health: {worst:.2f} ms (target 10 ms)")
sys.exit(0 if worst < 10 else 1)
