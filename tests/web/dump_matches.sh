#!/usr/bin/env bash
# dump_matches.sh NATIVE_TAVRO NODE_TAVRO_JS ASSETS SCENE: the scene as built by
# the native game and by its WebAssembly build under Node must dump the same.
# Exits 77 (skipped) when there is no web build or no node.
set -euo pipefail
native="$1" web="$2" assets="$3" scene="$4"
[[ -f "$web" ]] || { echo "no web build at $web (scripts/web.sh makes it): skipped"; exit 77; }
command -v node >/dev/null || { echo "no node: skipped"; exit 77; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
export TAVRO_ASSETS="$assets"
SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$native" --dump-scene "$scene" >"$out/native" 2>"$out/native.log"
node "$web" --dump-scene "$scene" >"$out/web" 2>"$out/web.log" || { cat "$out/web.log"; echo "$scene: the web build failed"; exit 1; }
[[ -s "$out/native" ]] || { cat "$out/native.log"; echo "$scene: the native dump is empty"; exit 1; }
if ! cmp -s "$out/native" "$out/web"; then
  diff "$out/native" "$out/web" | head -20
  echo "$scene: the web build's dump differs from the native one"
  exit 1
fi
echo "$scene: $(wc -l <"$out/web") objects, the same in both builds"
