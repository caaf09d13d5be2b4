#!/usr/bin/env bash
# Configures and builds the project in build/ (or $TAVRO_BUILD_DIR).
# Extra arguments go to cmake's configure step, e.g. -DTAVRO_SANITIZE=ON.
# TAVRO_JOBS sets the number of parallel jobs (default: the machine's cores);
# TAVRO_TARGETS builds only those targets (default: everything).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVRO_BUILD_DIR:-$root/build}"
jobs="${TAVRO_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "build: TAVRO_JOBS='$jobs' is not a positive whole number; using $(nproc)" >&2
  jobs="$(nproc)"
fi
launcher=()
if command -v ccache >/dev/null && [[ "${TAVRO_CCACHE:-1}" != 0 ]]; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TAVRO_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --parallel "$jobs" ${TAVRO_TARGETS:+--target $TAVRO_TARGETS}
