#!/usr/bin/env bash
# Serves the game's served tree with nginx from a prefix folder of its own,
# in the foreground, as the user who runs it, or as nobody when that is root
# (no system service).
#
#   tools/nginx/run.sh [--root DIR] [--web DIR] [--port N] [--host ADDR] [--prefix DIR] [--rate BPS]
#                      [--leaderboard HOST:PORT] [--check]
#
# Defaults: --root build/served, --web build-web/site (the browser build at
# /, when built), --port 8642, --host 127.0.0.1, --prefix a new folder under
# ${TMPDIR:-/tmp}, --leaderboard 127.0.0.1:8643 (served under /lb/; start it
# with --trust-proxy). --check only tests the configuration.
# Ctrl-C (or SIGQUIT) stops it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../../build/served"
web="$here/../../build-web/site"
port=8642
host=127.0.0.1
prefix=""
rate=0
leaderboard=127.0.0.1:8643
check=0
while (( $# )); do
  case "$1" in
    --root) root="$2"; shift 2 ;;
    --web) web="$2"; shift 2 ;;
    --port) port="$2"; shift 2 ;;
    --host) host="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --check) check=1; shift ;;
    --leaderboard) leaderboard="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

nginx_bin="$(command -v nginx || true)"
[[ -z "$nginx_bin" && -x /usr/sbin/nginx ]] && nginx_bin=/usr/sbin/nginx
if [[ -z "$nginx_bin" ]]; then
  echo "run.sh: nginx is not installed (apt-get install nginx)" >&2
  exit 1
fi
[[ -d "$root" ]] || { echo "run.sh: $root is not a folder (build the content first)" >&2; exit 1; }
root="$(cd "$root" && pwd -P)"
[[ "$port" =~ ^[0-9]+$ ]] && (( port > 0 && port < 65536 )) || { echo "run.sh: --port takes 1..65535" >&2; exit 2; }
[[ "$rate" =~ ^[0-9]+$ ]] || { echo "run.sh: --rate takes bytes per second" >&2; exit 2; }
[[ "$host" =~ ^[0-9A-Za-z.:_-]+$ ]] || { echo "run.sh: --host takes an address" >&2; exit 2; }
[[ "$leaderboard" =~ ^[0-9A-Za-z.:_-]+:[0-9]+$ ]] || { echo "run.sh: --leaderboard takes HOST:PORT" >&2; exit 2; }
[[ "$host" == *:* ]] && listen="[$host]:$port" || listen="$host:$port"
if [[ -z "$prefix" ]]; then
  prefix="$(mktemp -d "${TMPDIR:-/tmp}/vellora-nginx-XXXXXX")"
fi
mkdir -p "$prefix/tmp"
prefix="$(cd "$prefix" && pwd -P)"
# Without the browser build "/" answers 404 from an empty folder.
if [[ ! -d "$web" ]]; then web="$prefix/no-site"; mkdir -p "$web"; fi
web="$(cd "$web" && pwd -P)"
# The paths go into quoted strings of the configuration (and through sed),
# where these would end the string or be read as variables.
for p in "$root" "$prefix" "$web"; do
  if [[ "$p" == *[\"\$\;\{\}\\\|\&]* || "$p" == *$'\n'* ]]; then
    echo "run.sh: cannot use the path $p (it holds one of \" \$ ; { } \\ | &)" >&2
    exit 2
  fi
done

# Never a root-owned server: started as root, nginx runs as nobody (when
# nobody can read the tree) and the prefix folder becomes theirs.
run_as=()
if [[ $(id -u) -eq 0 ]]; then
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --pdeathsig keep)
  if "${as_nobody[@]}" test -r "$root" -a -x "$root" -a -x "$(dirname "$prefix")"; then
    run_as=("${as_nobody[@]}")
  else
    echo "run.sh: nobody cannot reach $root or $prefix; nginx runs as root" >&2
  fi
fi

brotli_so=/usr/lib/nginx/modules/ngx_http_brotli_static_module.so
brotli_module="" brotli=""
if [[ -f $brotli_so ]]; then brotli_module="load_module $brotli_so;"; brotli="brotli_static on;"; fi

conf="$prefix/nginx.conf"
sed -e "s|@ROOT@|$root|g" -e "s|@LISTEN@|$listen|g" -e "s|@PREFIX@|$prefix|g" -e "s|@RATE@|$rate|g" \
  -e "s|@LEADERBOARD@|$leaderboard|g" \
  -e "s|@WEB@|$web|g" -e "s|@BROTLI_MODULE@|$brotli_module|g" -e "s|@BROTLI@|$brotli|g" \
  "$here/vellora.conf.in" > "$conf"

(( ${#run_as[@]} )) && chown -R nobody:nogroup "$prefix"

if (( check )); then
  exec ${run_as[@]+"${run_as[@]}"} "$nginx_bin" -t -q -p "$prefix" -c "$conf" -e "$prefix/error.log"
fi
echo "nginx serving $root on http://$listen (logs in $prefix)"
exec ${run_as[@]+"${run_as[@]}"} "$nginx_bin" -p "$prefix" -c "$conf" -e "$prefix/error.log" -g "daemon off;"
