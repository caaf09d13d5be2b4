#!/usr/bin/env bash
# CPU time per frame of the native game and of its WebAssembly build (under
# Node), side by side, headless: the same scene, the same fixed 1/30 s frames,
# the player idle or running ahead, so nothing but the game's own work counts
# (no rasteriser). Each figure is the CPU time of a long run less that of a
# shorter one, over the frames between: the shorter run holds the start-up
# (scene build, Node's compilation of the WebAssembly) and a warm-up of WARMUP
# seconds of game time (default 300, 9000 frames), in which Node recompiles
# the functions it finds hot with its optimising compiler, as a browser does,
# and the game makes what it makes on first use (sounds when first heard). So
# the figure is a frame's work once play has settled, and no one-off cost:
# the recompilation alone, counted over a run's first 9000 frames, added
# about 0.01 ms a frame. Both runs are repeated and the median of the
# differences is taken.
#
#   bash bench/web/frame_cpu.sh [NATIVE_BUILD] [WEB_BUILD] [SECONDS] [REPEATS]
#
# SECONDS of game time measured (default 1200, 36000 frames); REPEATS
# (default 5) pairs of runs per figure. A run's start-up alone varies by about
# 0.1 s of CPU from run to run on a busy machine: over 9000 frames of 0.05 ms
# that was a fifth of the figure, over 36000 frames it is a twentieth.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
native="${1:-$root/build}/game/tavro"
web="${2:-$root/build-web}/web/tavro-node.js"
seconds="${3:-1200}"
repeats="${4:-5}"
warmup="${WARMUP:-300}"
export TAVRO_ASSETS="${TAVRO_ASSETS:-$(dirname "$(dirname "$native")")/assets}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
frames=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 30 }')
total=$(awk -v s="$seconds" -v w="$warmup" 'BEGIN { print s + w }')
cpu() {  # command...: user + system seconds of one run
  TIMEFORMAT='%U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'
}
# ms per frame: the median over the repeats of (long run - warm-up run) / frames.
per_frame() {
  local d=()
  for ((i = 0; i < repeats; ++i)); do
    local a b
    a=$(cpu "$@" --headless --seconds "$warmup")
    b=$(cpu "$@" --headless --seconds "$total")
    d+=("$(awk -v a="$a" -v b="$b" -v f="$frames" 'BEGIN { printf "%.6f", (b - a) * 1000 / f }')")
  done
  printf '%s\n' "${d[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
printf '%-26s %12s %12s %8s\n' "view" "native ms" "wasm ms" "ratio"
for view in "Kirnauli idle|" "Kirnauli running|-autowalk $total" "SirsautBazaar idle|-map bazaar" \
            "SirsautBazaar running|-map bazaar -autowalk $total"; do
  name="${view%%|*}"
  read -r -a extra <<<"${view#*|}"
  nm=$(per_frame "$native" "${extra[@]}")
  wm=$(per_frame node "$web" "${extra[@]}")
  awk -v n="$name" -v nm="$nm" -v wm="$wm" 'BEGIN {
    printf "%-26s %12.3f %12.3f %8.2f\n", n, nm, wm, (nm > 0 ? wm / nm : 0) }'
done
