# Sourced by the port benchmarks: starts and stops listening dev servers, one
# process each, in project folders under a private home.

# start_dev_servers COUNT ROOT: servers on free ports below the dynamic range,
# each in ROOT/home/project-N. Sets DEV_PIDS and DEV_PORTS.
start_dev_servers() {
  local count=$1 root=$2 first port i
  first=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 49152)
  DEV_PIDS=()
  DEV_PORTS=()
  port=$((20000 + RANDOM % 5000))
  for ((i = 0; i < count; i++)); do
    mkdir -p "$root/home/project-$i"
    while ((port < first)); do
      port=$((port + 1))
      (cd "$root/home/project-$i" && exec python3 -c '
import socket, sys, time
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
s.listen()
print("ok", flush=True)
time.sleep(3600)' "$port" >"$root/server-$i.out" 2>/dev/null) &
      local pid=$!
      for _ in $(seq 50); do
        [[ -s "$root/server-$i.out" ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
      done
      if [[ -s "$root/server-$i.out" ]]; then
        DEV_PIDS+=("$pid")
        DEV_PORTS+=("$port")
        break
      fi
    done
  done
  ((${#DEV_PIDS[@]} == count)) || { echo "could not start $count servers" >&2; return 1; }
}

stop_dev_servers() {
  local pid
  for pid in "${DEV_PIDS[@]}"; do
    { kill "$pid" && wait "$pid"; } 2>/dev/null || true
  done
  return 0
}
