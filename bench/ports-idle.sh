#!/usr/bin/env bash
# The headless application idle for 60 seconds with 20 dev servers listening:
# its CPU time. Target: under 0.5 % of one core.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
seconds=${IDLE_SECONDS:-60}
source bench/dev-servers.bash-lib
root=$(mktemp -d)
app=
DEV_PIDS=()
trap '{ [[ -z $app ]] || { kill "$app" && wait "$app"; }; } 2>/dev/null || true; stop_dev_servers; rm -rf "$root"' EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$root/config/tarnwick" "$root/runtime"
chmod 700 "$root/runtime"
printf '[General]\nserverPort=%s\n' "$port" >"$root/config/tarnwick/dev.tarnwick.app.conf"
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$root/home" XDG_CONFIG_HOME="$root/config" \
  XDG_RUNTIME_DIR="$root/runtime" "$build/bin/tarnwick" 2>"$root/app.err" &
app=$!
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$port/health" >/dev/null && break
  sleep 0.05
done
sleep 1
start_dev_servers 20 "$root" # after the first scan, so that each is announced
sleep 6

ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
listed=$(curl -sf "http://127.0.0.1:$port/events" | grep -o '"source":"port"' | wc -l || true)
python3 - "$before" "$after" "$hz" "$seconds" "$listed" <<'PY'
import sys
before, after, hz, seconds, listed = (float(x) for x in sys.argv[1:])
cpu = (after - before) / hz
share = 100 * cpu / seconds
print(f"dev servers listening:     20 (port events in the store: {int(listed)})")
print(f"application CPU, {seconds:.0f} s idle: {cpu * 1000:.0f} ms = {share:.3f} % of one core (target: under 0.5 %)")
sys.exit(0 if share < 0.5 else 1)
PY
