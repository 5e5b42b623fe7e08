#!/usr/bin/env bash
# Sets up, starts the local content server and plays the game in a window
# (under Xvfb when there is no display). Extra arguments go to the game.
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
  echo "open http://$show:$port/ in a browser (Ctrl+C stops the server)"
  exec build/content-server --root build/served --web build-web/site --host "$host" --port "$port"
fi

bash scripts/setup.sh

port=${VELLORA_CONTENT_PORT:-8642}
server_pid=""
if [[ -x build/content-server ]]; then
  build/content-server --root build/served --port "$port" > build/content-server.log 2>&1 &
  server_pid=$!
fi
trap '[[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true' EXIT

if [[ -z "${DISPLAY:-}" && " $* " != *" --headless "* ]]; then
  exec_cmd=(xvfb-run -a -s "-screen 0 1280x1024x24" build/vellora "$@")
else
  exec_cmd=(build/vellora "$@")
fi
"${exec_cmd[@]}"
