#!/usr/bin/env bash
# Installs what is missing, configures and builds.
#   scripts/setup.sh          everything: the game, tools, content, tests, benchmarks
#   scripts/setup.sh --play   only what playing needs: the game, the content and leaderboard servers, the content
# VELLORA_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
case "${1:-}" in
  --play) targets=(vellora content-server leaderboard-server content_sound content_art) ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--play]" >&2; exit 2 ;;
esac

need=()
while read -r p; do
  [[ -z "$p" || "$p" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done < scripts/packages.txt
if (( ${#need[@]} )); then
  echo "installing: ${need[*]}"
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  # nginx's package would start a system-wide server on port 80; ours runs
  # from tools/nginx/run.sh when wanted, so service starts are refused while
  # installing (the usual policy-rc.d) and the service stays off at boot.
  with_nginx=0
  [[ " ${need[*]} " == *" nginx "* ]] && with_nginx=1
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if (( with_nginx )) && [[ ! -e $policy ]]; then
    printf '#!/bin/sh\n# Left by vellora scripts/setup.sh while installing; removed after.\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
  fi
  status=0
  $SUDO apt-get update -qq || status=$?
  (( status == 0 )) && { DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" || status=$?; }
  (( own_policy )) && $SUDO rm -f "$policy"
  if (( with_nginx && status == 0 )) && [[ -d /run/systemd/system ]]; then
    $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true
  fi
  (( status == 0 )) || exit "$status"
fi

jobs=${VELLORA_JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if (( ${#targets[@]} )); then
  # Generating the songs, photos and feeds takes about a minute the first
  # time, with nothing else to show: say so before it starts.
  content=(content_sound content_art)
  if [[ ! -f build/tools/contentgen/sound/content_sound.stamp || ! -f build/tools/contentgen/art/content_art.stamp ]]; then
    echo "Generating the game's content (songs, photos, news; about a minute the first time)..."
    start=$SECONDS
    cmake --build build -j "$jobs" --target "${content[@]}"
    echo "Content ready in $((SECONDS - start)) s; building the game."
  fi
  cmake --build build -j "$jobs" --target "${targets[@]}"
else
  cmake --build build -j "$jobs"
fi
