#!/usr/bin/env bash
# Installs what is missing, builds and plays the game. Without a display it runs
# offscreen, writes screenshots and says where they are. Extra arguments go to
# the game (see build/tavro --help).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVRO_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
TAVRO_BENCH_SKIP=1 "$root/scripts/build.sh"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$build/game/tavro" "$@"
fi
shots="$root/shots"
echo "play: no display; running offscreen, screenshots go to $shots"
"$build/game/tavro" --offscreen -shots "$shots" -shotTimes 2,5,8 "$@"
if compgen -G "$shots/shot*.png" >/dev/null; then
  echo "play: screenshots written:"; ls -1 "$shots"/shot*.png
fi
