#!/usr/bin/env bash
# Builds what playing needs, starts the local content server and plays the
# game in a window. Extra arguments go to the game (build/vellora --help).
#   bash scripts/play.sh                  a window on this display
#   bash scripts/play.sh --headless ...   no window at all (virtual clock)
# VELLORA_CONTENT_PORT picks the content server's port (default 8642). The
# leaderboard service starts beside it (port 8643, VELLORA_LEADERBOARD_PORT;
# its boards live in build/leaderboard/leaderboard.db).
set -euo pipefail
cd "$(dirname "$0")/.."

# --web [--host ADDR] [--port N]: build the browser version and serve it with
# the content; prints the address to open (ADDR 0.0.0.0 lets a phone on the
# same network play).
if [[ "${1:-}" == "--web" ]]; then
  shift
  host=127.0.0.1
  port=${VELLORA_WEB_PORT:-8642}
  while (( $# )); do
    case "$1" in
      --host) host=$2; shift 2 ;;
      --port) port=$2; shift 2 ;;
      *) echo "play.sh --web: unknown option $1 (takes --host ADDR, --port N)" >&2; exit 2 ;;
    esac
  done
  bash scripts/web.sh
  show=$host
  if [[ $host == 0.0.0.0 || $host == "::" ]]; then
    show=$(hostname -I 2>/dev/null | awk '{print $1}')
    show=${show:-127.0.0.1}
  fi
  # The shared leaderboards behind the content server on this machine: the
  # page finds them under /lb/ on its own origin (?lb= names others).
  board_pid=""
  board_args=()
  board_port=${VELLORA_LEADERBOARD_PORT:-8643}
  if [[ -x build/leaderboard-server ]]; then
    build/leaderboard-server --host 127.0.0.1 --port "$board_port" --trust-proxy --data build/leaderboard \
      > build/leaderboard-server.log 2>&1 &
    board_pid=$!
    for _ in $(seq 50); do
      grep -q '^listening on' build/leaderboard-server.log 2>/dev/null && break
      kill -0 "$board_pid" 2>/dev/null || break
      sleep 0.1
    done
    if grep -q '^listening on' build/leaderboard-server.log 2>/dev/null; then
      board_args=(--leaderboard "127.0.0.1:$board_port")
    else
      echo "the leaderboard service did not start (build/leaderboard-server.log); boards stay on each device" >&2
    fi
  fi
  trap '[[ -n "$board_pid" ]] && kill "$board_pid" 2>/dev/null; true' EXIT
  echo "open http://$show:$port/ in a browser (Ctrl+C stops the server)"
  build/content-server --root build/served --web build-web/site --host "$host" --port "$port" "${board_args[@]}"
fi


# Other ways to play branch off here, before the desktop set-up.

bash scripts/setup.sh --play

headless=0
for a in "$@"; do [[ "$a" == --headless ]] && headless=1; done
case "${VELLORA_HEADLESS:-}" in ""|0|false|no) ;; *) headless=1 ;; esac

# ---- the content server ----
port=${VELLORA_CONTENT_PORT:-8642}
if [[ "$port" != 8642 && -z "${VELLORA_CONTENT_URL:-}" ]]; then
  export VELLORA_CONTENT_URL="http://127.0.0.1:$port"  # the game looks on 8642 otherwise
fi
server_pid=""
xvfb_pid=""
xauth_file=""
board_pid=""
stop_server() { if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi; }
stop_boards() { if [[ -n "$board_pid" ]]; then kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; fi; }
cleanup() {
  stop_server
  stop_boards
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  [[ -n "$xauth_file" ]] && rm -f "$xauth_file"
  return 0
}
trap cleanup EXIT
# Waits up to 5 s for a server started in the background to say it listens.
wait_listening() {  # LOG PID
  for _ in $(seq 50); do
    grep -q '^listening on' "$1" 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  grep -q '^listening on' "$1" 2>/dev/null
}
log=build/content-server.log
build/content-server --root build/served --port "$port" > "$log" 2>&1 &
server_pid=$!
if ! wait_listening "$log" "$server_pid"; then
  stop_server
  server_pid=""
  if curl -fsS -m 2 "http://127.0.0.1:$port/ping" >/dev/null 2>&1; then
    echo "A content server already answers on port $port; the game uses that one."
  else
    echo "The content server could not start on port $port:"
    tail -n 3 "$log" | sed 's/^/  /'
    echo "The game still runs, but its downloads will fail. Another port: VELLORA_CONTENT_PORT=N bash scripts/play.sh"
  fi
fi

# ---- the leaderboard service ----
board_port=${VELLORA_LEADERBOARD_PORT:-8643}
if [[ "$board_port" != 8643 && -z "${VELLORA_LEADERBOARD_URL:-}" ]]; then
  export VELLORA_LEADERBOARD_URL="http://127.0.0.1:$board_port/lb"
fi
board_log=build/leaderboard-server.log
build/leaderboard-server --port "$board_port" --data build/leaderboard > "$board_log" 2>&1 &
board_pid=$!
if ! wait_listening "$board_log" "$board_pid"; then
  stop_boards
  board_pid=""
  if curl -fsS -m 2 "http://127.0.0.1:$board_port/lb/v1/health" >/dev/null 2>&1; then
    echo "A leaderboard service already answers on port $board_port; the game uses that one."
  else
    echo "The leaderboard service could not start on port $board_port:"
    tail -n 3 "$board_log" | sed 's/^/  /'
    echo "The game keeps its scores and sends them once a service answers. Another port: VELLORA_LEADERBOARD_PORT=N"
  fi
fi

# ---- sound ----
has_sound() {
  compgen -G "/dev/snd/pcmC*p" >/dev/null && return 0
  local rt=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
  [[ -n "${PULSE_SERVER:-}" || -S "$rt/pulse/native" || -S "$rt/pipewire-0" ]]
}
if (( !headless )) && [[ -z "${SDL_AUDIODRIVER:-}" ]] && ! has_sound; then
  echo "No sound device found: the game plays without sound."
  export SDL_AUDIODRIVER=dummy  # SDL would otherwise probe ALSA and fail noisily
fi

# ---- the window ----
if (( headless )); then
  build/vellora "$@"
elif [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat <<'MSG'
No display found (DISPLAY is not set), so the game starts inside a hidden
virtual display (Xvfb): it runs, but no window appears and nothing can be
tapped. Ctrl-C stops it.
  To play: run this command in a desktop session, or over ssh with X
  forwarding (ssh -X), or with DISPLAY set to a display you can see.
  Without any window: bash scripts/play.sh --headless --scene Home --advance 5 --screenshot shot.png
  (build/vellora --help lists every option.)
MSG
  # Our own Xvfb in a session of its own: Ctrl-C reaches the game, which
  # quits cleanly, while its display stays up until the end.
  xauth_file=$(mktemp "${TMPDIR:-/tmp}/vellora-xauth.XXXXXX")
  n=99
  for _ in 1 2 3 4 5; do
    while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
    xauth -q -f "$xauth_file" add ":$n" . "$(mcookie)"
    setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -auth "$xauth_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    [[ -e /tmp/.X11-unix/X$n ]] && kill -0 "$xvfb_pid" 2>/dev/null && break
    xvfb_pid=""
    n=$((n + 1))
  done
  if [[ -z "$xvfb_pid" ]]; then
    echo "Xvfb could not start; without a display try: bash scripts/play.sh --headless --advance 5 --screenshot shot.png" >&2
    exit 1
  fi
  DISPLAY=":$n" XAUTHORITY="$xauth_file" build/vellora "$@"
else
  build/vellora "$@"
fi
