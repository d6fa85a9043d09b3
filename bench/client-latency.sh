#!/usr/bin/env bash
# Start-up and round trip of the brell client beside curl sending the same
# request to the running headless application. Target: brell takes at most 0.7
# of curl's time, for `brell notify` and for `brell ping`.
set -eu
cd "$(dirname "$0")/.."
source bench/common.bash
BUILD=${BUILD:-build}
bin=$(cd "$BUILD/bin" && pwd)
runs=${BENCH_RUNS:-300}

root=$(mktemp -d)
APP_PID=""
trap 'stop_pid "$APP_PID"; rm -rf "$root"' EXIT
start_headless_app "$root"

# The client finds the port where the application does: in the preferences.
export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root/runtime
unset BRELL_PORT
"$bin/brell" ping >/dev/null

echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
url=http://127.0.0.1:$APP_PORT
hyperfine --style basic --shell=none --warmup 20 --runs "$runs" --export-json "$root/result.json" \
  -n "brell notify" "$bin/brell notify x" \
  -n "curl POST /event" "curl -s -o /dev/null -H Content-Type:application/json -d {\"title\":\"x\"} $url/event" \
  -n "brell ping" "$bin/brell ping" \
  -n "curl GET /health" "curl -s -o /dev/null $url/health"

python3 - "$root/result.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
failed = False
for client, curl in (("brell notify", "curl POST /event"), ("brell ping", "curl GET /health")):
    a, b = results[client], results[curl]
    ratio = a["mean"] / b["mean"]
    failed |= ratio > 0.7
    print(f"{client}: {a['mean'] * 1e3:.2f} ms ± {a['stddev'] * 1e3:.2f} (median {a['median'] * 1e3:.2f}); "
          f"{curl}: {b['mean'] * 1e3:.2f} ms ± {b['stddev'] * 1e3:.2f} (median {b['median'] * 1e3:.2f}); "
          f"ratio {ratio:.2f} (target <= 0.70) {'ok' if ratio <= 0.7 else 'MISSED'}")
sys.exit(1 if failed else 0)
PY
