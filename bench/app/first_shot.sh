#!/usr/bin/env bash
# Wall-clock seconds from launch to the first screenshot of an unattended run,
# for one or more tavro executables side by side (runs alternate, so machine
# load falls on each alike). Extra switches after "--" go to every run.
#   bench/app/first_shot.sh [-n RUNS] TAVRO [TAVRO...] [-- SWITCHES...]
# Default switches: -map bazaar (the first shot at scene time 4 s).
set -euo pipefail
runs=3
if [ "${1:-}" = -n ]; then runs=$2; shift 2; fi
exes=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do exes+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
switches=("$@")
[ ${#switches[@]} -gt 0 ] || switches=(-map bazaar)
[ ${#exes[@]} -gt 0 ] || { echo "usage: $0 [-n RUNS] TAVRO [TAVRO...] [-- SWITCHES...]" >&2; exit 2; }
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}

# Seconds until the line announcing shot0 appears on the run's log.
first_shot() {
  local dir start t=""
  dir=$(mktemp -d)
  start=$(date +%s%N)
  while IFS= read -r line; do
    if [ -z "$t" ] && [[ "$line" == *"[AutoCapture]"*shot0.png* ]]; then
      t=$(( ($(date +%s%N) - start) / 10000000 ))  # hundredths of a second
    fi
  done < <("$1" "${switches[@]}" -shots "$dir" 2>&1)
  rm -rf "$dir"
  if [ -n "$t" ]; then printf "%d.%02d" $((t / 100)) $((t % 100)); else printf "none"; fi
}

for ((i = 1; i <= runs; ++i)); do
  line="run $i:"
  for exe in "${exes[@]}"; do line="$line  $(first_shot "$exe") s"; done
  echo "$line"
done
