#!/usr/bin/env bash
# Side-by-side: content-server against python3 -m http.server, sending the
# same 2 MB file over loopback. Prints the time per download for both.
# Usage: bench/content/serve_bench.sh [BUILD_DIR] [DOWNLOADS]
set -euo pipefail
build=${1:-build}
n=${2:-200}
server="$build/content-server"
[[ -x "$server" ]] || { echo "no $server: build the content-server target first" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT
head -c $((2 * 1024 * 1024)) /dev/urandom > "$tmp/file.bin"

wait_line() {  # file pattern -> first match, waiting up to 10 s
  for _ in $(seq 100); do
    if grep -q "$2" "$1" 2>/dev/null; then grep -m1 "$2" "$1"; return; fi
    sleep 0.1
  done
  echo "server did not start: $(cat "$1")" >&2; exit 1
}

"$server" --root "$tmp" --port 0 > "$tmp/cs.out" 2> /dev/null &
pids+=($!)
cs_port=$(wait_line "$tmp/cs.out" "listening on" | awk '{print $3}')

(cd "$tmp" && exec python3 -u -m http.server 0 --bind 127.0.0.1 > "$tmp/py.out" 2> /dev/null) &
pids+=($!)
py_port=$(wait_line "$tmp/py.out" "Serving HTTP" | sed -E 's/.* port ([0-9]+).*/\1/')

run() {  # name port -> prints the figures for n downloads
  local name=$1 port=$2 url="http://127.0.0.1:$2/file.bin"
  curl -s -o /dev/null "$url"  # warm the page cache and the server
  local times
  times=$(for _ in $(seq "$n"); do curl -s -o /dev/null -w '%{time_total}\n' "$url"; done | sort -n)
  local median best
  median=$(echo "$times" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  best=$(echo "$times" | head -1)
  awk -v n="$name" -v m="$median" -v b="$best" \
    'BEGIN {printf "%-22s median %7.2f ms  best %7.2f ms  (%.0f MB/s at the median)\n", n, m*1000, b*1000, 2/m}'
}

echo "2 MB over loopback, $n sequential downloads each (curl, new connection per download):"
run "content-server" "$cs_port"
run "python3 -m http.server" "$py_port"
