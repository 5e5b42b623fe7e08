#!/usr/bin/env bash
# Sets up, starts the local content server and plays the game in a window
# (under Xvfb when there is no display). Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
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
