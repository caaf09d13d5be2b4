#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# Extra arguments go to ctest, e.g. scripts/test.sh -L physics.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVRO_BUILD_DIR:-$root/build}"
web="${TAVRO_WEB_BUILD_DIR:-$root/build-web}"
"$root/scripts/setup.sh"
# Includes against the declared order of modules and rooms fail at once.
"$root/scripts/check_includes.sh"
"$root/scripts/build.sh" -DTAVRO_WEB_BUILD_DIR="$web"
# The browser build, which the tests labelled web check (TAVRO_WEB=0 leaves it out).
if [[ "${TAVRO_WEB:-1}" != 0 ]]; then
  TAVRO_BUILD_DIR="$build" TAVRO_WEB_BUILD_DIR="$web" "$root/scripts/web.sh" --for-tests
fi
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
