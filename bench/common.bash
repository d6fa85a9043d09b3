# Helpers shared by the benchmark scripts (sourced, not run).

# A loopback TCP port that nothing listens on right now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Starts the headless application on a free port with a private HOME and
# preferences under $1; sets APP_PID and APP_PORT. The caller stops it.
# APP_ENV goes before the command: VAR=value words or a wrapper such as valgrind.
start_headless_app() {
  local root=$1
  APP_PORT=$(free_port)
  mkdir -p "$root/home" "$root/config/tarnwick" "$root/runtime"
  chmod 700 "$root/runtime"
  printf '[General]\nserverPort=%s\n' "$APP_PORT" >"$root/config/tarnwick/dev.tarnwick.app.conf"
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$root/home" XDG_CONFIG_HOME="$root/config" \
    XDG_RUNTIME_DIR="$root/runtime" CODEX_HOME="$root/codex" \
    ${APP_ENV:-} "$BUILD/bin/tarnwick" 2>"$root/app.err" &
  APP_PID=$!
  for _ in $(seq 100); do
    grep -q 'local API on' "$root/app.err" 2>/dev/null && return 0
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the application did not start:" >&2
  cat "$root/app.err" >&2
  return 1
}

stop_pid() {
  [[ -n ${1:-} ]] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null
  return 0
}

# Starts Xvfb and the application on it with a private HOME and preferences
# under $1, every frame of the software renderer logged to $1/app.err (unless
# FRAME_LOG_RULES says otherwise: empty logs nothing); sets XVFB_PID, APP_PID,
# APP_PORT and DISPLAY. The caller stops both. APP_ENV as above.
start_desktop_app() {
  local root=$1
  mkdir -p "$root"
  exec 3> >(cat >"$root/display")
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 100); do [[ -s $root/display ]] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$root/display")"
  APP_PORT=$(free_port)
  mkdir -p "$root/home" "$root/config/tarnwick" "$root/runtime"
  chmod 700 "$root/runtime"
  printf '[General]\nserverPort=%s\n' "$APP_PORT" >"$root/config/tarnwick/dev.tarnwick.app.conf"
  HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime" CODEX_HOME="$root/codex" \
    QT_LOGGING_RULES="${FRAME_LOG_RULES-qt.scenegraph.time.renderloop=true;tarnwick.brell.motion=true}" \
    QT_FORCE_STDERR_LOGGING=1 \
    ${APP_ENV:-} "$BUILD/bin/tarnwick" 2>"$root/app.err" &
  APP_PID=$!
  for _ in $(seq 200); do
    grep -q 'local API on' "$root/app.err" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "the application did not start:" >&2
  cat "$root/app.err" >&2
  return 1
}

# The intervals between the frames drawn while the brell or a list moves, from
# the log lines in $1 after line $2: each stretch from "motion starts" to
# "motion stops" counts from its first frame on (the interval before it measures the
# pause before the motion). A frame ending within 1 ms of the one before is
# mostly a follow-up that draws nothing (layout done during a frame asks Qt
# for one more); it counts as part of the next interval, which can only make
# the intervals longer.
motion_intervals() {
  tail -n +"$(($2 + 1))" "$1" | awk '
    /motion starts/ { moving = 1; first = 1; carry = 0; next }
    /motion stops/ { moving = 0; next }
    moving && /Frame rendered/ {
      if (first) { first = 0; next }
      sub(/.*frameDelta=/, ""); carry += $1
      if ($1 + 0 <= 1) next
      print carry; carry = 0
    }'
}

# A POST with a JSON body to the application started above.
post() { curl -s -o /dev/null -X POST -H 'Content-Type: application/json' --data-binary "$2" "http://127.0.0.1:$APP_PORT$1"; }
