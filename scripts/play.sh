#!/usr/bin/env bash
# Installs what is missing, builds and plays the game. Without a display it runs
# offscreen, writes screenshots and says where they are. Extra arguments go to
# the game (see build/tavro --help).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVRO_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
# Only what playing needs: the game and the content it loads (the tests and
# benchmarks are built by scripts/test.sh). TAVRO_JOBS sets the job count.
TAVRO_TARGETS="tavro tavro_content characters" "$root/scripts/build.sh"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$build/game/tavro" "$@"
fi
shots="$root/shots"
echo "play: no display; running offscreen, screenshots go to $shots"
rm -f "$shots"/shot*.png
# Software GL is slow at full size: a smaller frame and two shots keep it to a
# minute or two on a machine without a GPU.
"$build/game/tavro" --offscreen --size 1280x720 -shots "$shots" -shotTimes 2,6 "$@"
if compgen -G "$shots/shot*.png" >/dev/null; then
  echo "play: screenshots written:"; ls -1 "$shots"/shot*.png
fi
