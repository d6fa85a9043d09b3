#!/usr/bin/env bash
# What a hook costs the agent that runs it, per tool call: the installed hook
# commands of each agent (as `brell <agent> connect` writes them) run with the
# agent's own body for a tool call, against the running headless application.
# Target: every agent's hook costs at most 1.5 times Claude Code's (p50 and p99).
# opencode is not here: its plugin reports from inside opencode without waiting.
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
export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root/runtime CODEX_HOME=$root/codex
export COPILOT_HOME=$root/copilot GEMINI_CLI_HOME=$root/home
unset BRELL_PORT
for agent in claude copilot gemini; do "$bin/brell" "$agent" connect >/dev/null; done

echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$root" "$runs" <<'PY'
import json, subprocess, sys, time
root, runs = sys.argv[1], int(sys.argv[2])

def hooks(path, event, key):
    groups = json.load(open(path))["hooks"][event]
    return groups[0][key] if key in groups[0] else groups[-1]["hooks"][-1][key]

tool = {"command": "npm test", "description": "Run the tests"}
cases = {
    "Claude Code PreToolUse": (hooks(f"{root}/home/.claude/settings.json", "PreToolUse", "command"),
        {"session_id": "s1", "cwd": "/home/dev/web", "hook_event_name": "PreToolUse", "tool_name": "Bash",
         "tool_input": tool}),
    "Copilot CLI preToolUse": (hooks(f"{root}/copilot/hooks/tarnwick.json", "preToolUse", "bash"),
        {"sessionId": "s1", "timestamp": 1, "cwd": "/home/dev/web", "toolName": "bash", "toolArgs": tool}),
    "Gemini CLI BeforeTool": (hooks(f"{root}/home/.gemini/settings.json", "BeforeTool", "command"),
        {"session_id": "s1", "cwd": "/home/dev/web", "hook_event_name": "BeforeTool",
         "tool_name": "run_shell_command", "tool_input": tool}),
}
figures = {}
for name, (command, body) in cases.items():
    data = json.dumps(body).encode()
    times = []
    for i in range(runs + 20):
        start = time.perf_counter()
        subprocess.run(["/bin/sh", "-c", command], input=data, stdout=subprocess.DEVNULL, check=False)
        if i >= 20:
            times.append((time.perf_counter() - start) * 1e3)
    times.sort()
    figures[name] = (times[len(times) // 2], times[min(len(times) - 1, len(times) * 99 // 100)])
    print(f"{name}: p50 {figures[name][0]:.2f} ms, p99 {figures[name][1]:.2f} ms ({runs} calls)")
base = figures["Claude Code PreToolUse"]
failed = False
for name, (p50, p99) in figures.items():
    ok = p50 <= 1.5 * base[0] and p99 <= 1.5 * base[1]
    failed |= not ok
    print(f"{name}: {p50 / base[0]:.2f} x Claude Code's p50, {p99 / base[1]:.2f} x its p99 "
          f"(target <= 1.50) {'ok' if ok else 'MISSED'}")
sys.exit(1 if failed else 0)
PY
