#!/usr/bin/env bash
# CPU time per frame of the native game and of its WebAssembly build (under
# Node), side by side, headless: the same scene, the same fixed 1/30 s frames,
# the player idle or running ahead, so nothing but the game's own work counts
# (no rasteriser). The start-up (scene build) is measured separately and taken
# off. CPU time includes Node's background compilation of the WebAssembly,
# which longer runs spread thinner (200 s of game time is 6000 frames).
#
#   bash bench/web/frame_cpu.sh [NATIVE_BUILD] [WEB_BUILD] [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
native="${1:-$root/build}/game/tavro"
web="${2:-$root/build-web}/web/tavro-node.js"
seconds="${3:-40}"
export TAVRO_ASSETS="${TAVRO_ASSETS:-$(dirname "$(dirname "$native")")/assets}"
frames=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 30 }')
cpu() {  # command...: user + system seconds of one run
  TIMEFORMAT='%U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'
}
printf '%-26s %12s %12s %8s\n' "view" "native ms" "wasm ms" "ratio"
for view in "Kirnauli idle|" "Kirnauli running|-autowalk $seconds" "SirsautBazaar idle|-map bazaar" \
            "SirsautBazaar running|-map bazaar -autowalk $seconds"; do
  name="${view%%|*}"
  read -r -a extra <<<"${view#*|}"
  n0=$(cpu "$native" --headless --seconds 0.1 "${extra[@]}")
  n1=$(cpu "$native" --headless --seconds "$seconds" "${extra[@]}")
  w0=$(cpu node "$web" --headless --seconds 0.1 "${extra[@]}")
  w1=$(cpu node "$web" --headless --seconds "$seconds" "${extra[@]}")
  awk -v n="$name" -v a="$n0" -v b="$n1" -v c="$w0" -v d="$w1" -v f="$frames" 'BEGIN {
    nm = (b - a) * 1000 / f; wm = (d - c) * 1000 / f
    printf "%-26s %12.3f %12.3f %8.2f\n", n, nm, wm, (nm > 0 ? wm / nm : 0) }'
done
