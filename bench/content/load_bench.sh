#!/usr/bin/env bash
# Load side by side: build/content-server and stock nginx (tools/nginx/run.sh)
# serve the same tree on loopback; wrk asks both for a gallery thumbnail with
# 512 and then 1024 open connections. Prints requests per second, errors and
# the ratio, and the content server's threads and descriptors at rest, under
# load and after it.
#
#   bench/content/load_bench.sh [BUILD_DIR]     (VELLORA_LOAD_SECONDS, default 20 per run)
#
# Exits non-zero when the content server has any error, serves less than half
# of nginx's rate, or does not return to its resting threads and descriptors.
set -euo pipefail
build=${1:-build}
secs=${VELLORA_LOAD_SECONDS:-20}
here="$(cd "$(dirname "$0")" && pwd)"
server="$build/content-server"
root="$build/served"
path=/vellora/gallery/glr_0_thumb.jpg
[[ -x "$server" ]] || { echo "no $server: build the content-server target first" >&2; exit 1; }
[[ -f "$root$path" ]] || { echo "no $root$path: build the content first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 1; }
[[ "$secs" =~ ^[0-9]+$ ]] && (( secs > 0 && secs <= 120 )) || { echo "VELLORA_LOAD_SECONDS takes 1..120" >&2; exit 2; }
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

tmp=$(mktemp -d)
cs_pid="" ng_pid=""
cleanup() {
  [[ -n "$cs_pid" ]] && kill "$cs_pid" 2>/dev/null && wait "$cs_pid" 2>/dev/null
  [[ -n "$ng_pid" ]] && kill -QUIT "$ng_pid" 2>/dev/null && wait "$ng_pid" 2>/dev/null
  rm -rf "$tmp"
  return 0
}
trap cleanup EXIT

"$server" --root "$root" --port 0 > "$tmp/cs.out" 2> /dev/null &
cs_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$tmp/cs.out" 2>/dev/null && break; sleep 0.1; done
cs_port=$(awk '/listening on/ {print $3; exit}' "$tmp/cs.out")
[[ -n "$cs_port" ]] || { echo "the content server did not start" >&2; exit 1; }

ng_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$tmp/nginx"
bash "$here/../../tools/nginx/run.sh" --root "$root" --port "$ng_port" --prefix "$tmp/nginx" > "$tmp/ng.out" 2>&1 &
ng_pid=$!
for _ in $(seq 100); do curl -fsS -m 1 "http://127.0.0.1:$ng_port/ping" > /dev/null 2>&1 && break; sleep 0.1; done
curl -fsS -m 1 "http://127.0.0.1:$ng_port/ping" > /dev/null || { echo "nginx did not start: $(cat "$tmp/ng.out")" >&2; exit 1; }

footprint() {  # -> "threads fds" of the content server
  echo "$(awk '/^Threads:/ {print $2}' "/proc/$cs_pid/status") $(ls "/proc/$cs_pid/fd" | wc -l)"
}
curl -fsS -o /dev/null "http://127.0.0.1:$cs_port$path"
sleep 0.5
read -r rest_threads rest_fds <<< "$(footprint)"

# wrk's summary -> "requests_per_second errors"
load() {  # port connections
  local out
  out=$(timeout $((secs + 30)) wrk -t4 -c"$2" -d"${secs}s" --timeout 5s "http://127.0.0.1:$1$path" 2>&1) || true
  echo "$out" > "$tmp/last.txt"
  local rps errs non2xx
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<< "$out")
  errs=$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<< "$out")
  non2xx=$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<< "$out")
  echo "${rps:-0} $(( ${errs:-0} + ${non2xx:-0} ))"
}

fail=0
peak_threads=0 peak_fds=0
echo "wrk -t4 -d${secs}s on $path, loopback:"
for c in 512 1024; do
  ( sleep $((secs / 2)); footprint > "$tmp/peak" ) &
  peek=$!
  read -r cs_rps cs_err <<< "$(load "$cs_port" "$c")"
  cp "$tmp/last.txt" "$tmp/cs-last.txt"
  wait "$peek"
  read -r t f < "$tmp/peak"
  (( t > peak_threads )) && peak_threads=$t
  (( f > peak_fds )) && peak_fds=$f
  read -r ng_rps ng_err <<< "$(load "$ng_port" "$c")"
  ratio=$(awk -v a="$cs_rps" -v b="$ng_rps" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  printf "  -c%-5s content-server %10.0f req/s %7d errors | nginx %10.0f req/s %7d errors | ratio %s\n" \
    "$c" "$cs_rps" "$cs_err" "$ng_rps" "$ng_err" "$ratio"
  if (( cs_err > 0 )); then
    echo "  FAIL: the content server had errors at -c$c:"
    grep -E "Socket errors|Non-2xx" "$tmp/cs-last.txt" | sed 's/^/    /'
    fail=1
  fi
  if awk -v r="$ratio" 'BEGIN {exit !(r < 0.5)}'; then echo "  FAIL: under half of nginx's rate at -c$c"; fail=1; fi
done

# Back to rest: keep-alive connections close after their idle time, spare
# workers after theirs.
after_threads=-1 after_fds=-1
for _ in $(seq 150); do
  read -r after_threads after_fds <<< "$(footprint)"
  (( after_threads <= rest_threads && after_fds <= rest_fds )) && break
  sleep 0.1
done
echo "  content-server threads/descriptors: rest $rest_threads/$rest_fds, under load $peak_threads/$peak_fds, after $after_threads/$after_fds"
if (( after_threads > rest_threads || after_fds > rest_fds )); then
  echo "  FAIL: threads or descriptors not back to rest"
  fail=1
fi
(( fail == 0 )) && echo "goal met: 0 errors, at least half of nginx's rate, back to rest"
exit "$fail"
