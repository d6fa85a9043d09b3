#!/usr/bin/env bash
# One listing of dev servers with 20 of them listening: CPU time of the scanner
# beside the lsof/ps pipeline, on the same machine state. Target: 20x cheaper.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
source bench/dev-servers.bash
root=$(mktemp -d)
trap 'stop_dev_servers; rm -rf "$root"' EXIT
start_dev_servers 20 "$root"
HOME="$root/home" "$build/bench/port_scan_bench" --min-ratio 20
