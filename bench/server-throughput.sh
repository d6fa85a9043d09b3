#!/usr/bin/env bash
# Throughput of POST /event with Connection: close: the headless application
# against nginx (one worker, a fixed JSON answer), same wrk load, same run.
# Both servers are pinned to the same two cores and wrk to others, so that the
# comparison does not depend on where the scheduler puts them.
# Target: at least 0.6 of nginx's requests per second.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash
BUILD=${BUILD:-build}
DURATION=${DURATION:-10s}
THREADS=${THREADS:-2}
CONNECTIONS=${CONNECTIONS:-32}
SERVER_CPUS=${SERVER_CPUS:-0,1}
WRK_CPUS=${WRK_CPUS:-2-5}

work=$(mktemp -d)
APP_PID="" NGINX_PID=""
trap 'stop_pid "$APP_PID"; stop_pid "$NGINX_PID"; rm -rf "$work"' EXIT

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"title":"npm run build","subtitle":"web","status":"info","project":"site","sound":false}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Connection"] = "close"
LUA

# nginx as a private instance: its own prefix, config, logs and pid file.
nginx_port=$(free_port)
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      default_type application/json;
      return 200 '{"id":"2F0C7A36-1B7E-4C1E-9E7A-8A4D2B1C9F00","ok":true}';
    }
  }
}
CONF
taskset -c "$SERVER_CPUS" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
NGINX_PID=$!

APP_ENV="taskset -c $SERVER_CPUS ${APP_ENV:-}" start_headless_app "$work/app"
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break
  sleep 0.05
done

# CPU time (user + system, in clock ticks) a process has used so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() { # name url pid
  local out before after
  before=$(cpu_ticks "$3")
  out=$(taskset -c "$WRK_CPUS" wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s "$work/post.lua" "$2")
  local rps p99 errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ' | paste -sd ';' || true)
  after=$(cpu_ticks "$3")
  # CPU per request holds still on a busy machine, where requests per second do not.
  local requests cpu
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  cpu=$(awk -v t=$((after - before)) -v r="$requests" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f", (r > 0 ? t / hz * 1e6 / r : 0) }')
  printf '%-8s %10s req/s   p99 %8s   %6s µs CPU/request   %s\n' "$1" "$rps" "$p99" "$cpu" "${errors:-no errors}" >&2
  echo "$rps"
}

echo "wrk -t$THREADS -c$CONNECTIONS -d$DURATION, POST /event, Connection: close; $(nproc) CPUs;" \
  "both servers pinned to CPUs $SERVER_CPUS, wrk to CPUs $WRK_CPUS"
app_rps=$(measure tarnwick "http://127.0.0.1:$APP_PORT/event" "$APP_PID")
nginx_rps=$(measure nginx "http://127.0.0.1:$nginx_port/event" "$NGINX_PID")
ratio=$(awk -v a="$app_rps" -v n="$nginx_rps" 'BEGIN { printf "%.2f", a / n }')
echo "ratio tarnwick/nginx: $ratio (target >= 0.60)"
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.6) }' || { echo "below target"; exit 1; }
