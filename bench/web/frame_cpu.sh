#!/usr/bin/env bash
# CPU time per frame of the native game and of its WebAssembly build (under
# Node), side by side, headless: the same scene, the same fixed 1/30 s frames,
# the player idle or running ahead, so nothing but the game's own work counts
# (no rasteriser). Each figure is the CPU time of a long run less that of a
# short one (the start-up: scene build, Node's compilation of the
# WebAssembly), over the frames between; both runs are repeated and the
# median of the differences is taken, so the start-up's own spread (tens of
# ms) stays well under the frames' time. Node is told to compile the whole
# module with its optimising compiler before the first frame: by default it
# starts on quickly made code and recompiles each function once it is found
# to be hot, later than the short run ends, so that one-off compilation (about
# 0.03 ms a frame over a 300 s run) would be counted as the frames' own work.
#
#   bash bench/web/frame_cpu.sh [NATIVE_BUILD] [WEB_BUILD] [SECONDS] [REPEATS]
#
# SECONDS of game time per long run (default 1200, 36000 frames); REPEATS
# (default 5) pairs of runs per figure. Node's start-up alone varies by about
# 0.1 s of CPU from run to run on a busy machine: over 9000 frames of 0.05 ms
# that was a fifth of the figure, over 36000 frames it is a twentieth.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
native="${1:-$root/build}/game/tavro"
web="${2:-$root/build-web}/web/tavro-node.js"
seconds="${3:-1200}"
repeats="${4:-5}"
export TAVRO_ASSETS="${TAVRO_ASSETS:-$(dirname "$(dirname "$native")")/assets}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
frames=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 30 }')
cpu() {  # command...: user + system seconds of one run
  TIMEFORMAT='%U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'
}
# ms per frame: the median over the repeats of (long run - short run) / frames.
per_frame() {
  local d=()
  for ((i = 0; i < repeats; ++i)); do
    local a b
    a=$(cpu "$@" --headless --seconds 0.1)
    b=$(cpu "$@" --headless --seconds "$seconds")
    d+=("$(awk -v a="$a" -v b="$b" -v f="$frames" 'BEGIN { printf "%.6f", (b - a) * 1000 / f }')")
  done
  printf '%s\n' "${d[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
printf '%-26s %12s %12s %8s\n' "view" "native ms" "wasm ms" "ratio"
for view in "Kirnauli idle|" "Kirnauli running|-autowalk $seconds" "SirsautBazaar idle|-map bazaar" \
            "SirsautBazaar running|-map bazaar -autowalk $seconds"; do
  name="${view%%|*}"
  read -r -a extra <<<"${view#*|}"
  nm=$(per_frame "$native" "${extra[@]}")
  wm=$(per_frame node --no-liftoff "$web" "${extra[@]}")
  awk -v n="$name" -v nm="$nm" -v wm="$wm" 'BEGIN {
    printf "%-26s %12.3f %12.3f %8.2f\n", n, nm, wm, (nm > 0 ? wm / nm : 0) }'
done
