#!/usr/bin/env bash
# The sanitizer stage of CI: builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (or $TAVRO_ASAN_BUILD_DIR), runs
# the whole test suite there, then the whole-game runs listed below, all with
# the options and leak suppressions of cmake/TavroSanitize.cmake. Any
# sanitizer report fails the stage. Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVRO_ASAN_BUILD_DIR:-$root/build-asan}"
"$root/scripts/setup.sh"
# Line tables are all a sanitizer report needs: -g1 keeps the build a fraction
# of the size full debug information gives it.
TAVRO_BUILD_DIR="$build" "$root/scripts/build.sh" -DTAVRO_SANITIZE=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cd "$build"
# shellcheck source=/dev/null
source "$build/sanitizer_env.sh"
# The tests labelled web check the browser build, which has no sanitizers: left out.
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --label-exclude web "$@"

tavro="$build/game/tavro"
out="$build/sanitize-runs"
rm -rf "$out" && mkdir -p "$out"
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
# Whole-game runs under the sanitizers, one command a line; each must exit 0.
runs=(
  "$tavro --soak 120 --seed 7"
  "$tavro --playtest bazaar"
  "$tavro --playtest gallery"
  "$tavro --playtest village --spots 30"
  "$tavro --offscreen --size 480x270 -map bazaar -autowalk 2 -shots $out/bazaar -shotTimes 1,3"
  "$tavro --offscreen --size 480x270 -shots $out/village -shotTimes 1,3"
  "$tavro --offscreen --size 480x270 -map gallery -shots $out/gallery -shotTimes 1"
  "$build/tools/content_fuzz/tavro-content-fuzz $build/assets $out/fuzz --runs 1000 --seed 1000"
  "$build/bench/street/street_bench --benchmark_min_time=0.01"
  "$build/bench/village/village_bench --benchmark_min_time=0.01"
  "$build/bench/lively/lively_bench --benchmark_min_time=0.01"
)
for run in "${runs[@]}"; do
  echo "sanitize: $run"
  start=$SECONDS
  # Word splitting of $run is meant: each entry is one command line.
  # shellcheck disable=SC2086
  if ! $run > "$out/last.log" 2>&1; then
    tail -n 60 "$out/last.log"
    echo "sanitize: FAILED: $run" >&2
    exit 1
  fi
  echo "sanitize: ok in $((SECONDS - start)) s"
done
