#!/usr/bin/env bash
# The browser version: installs what is missing, builds the game to WebAssembly
# and WebGL 2 into build-web/ (or $TAVRO_WEB_BUILD_DIR) and serves it on
# 127.0.0.1, printing the address.
#
#   bash scripts/web.sh                 # build and serve (port 8080, or the next free one)
#   bash scripts/web.sh --port 9000     # another port
#   bash scripts/web.sh --build-only    # build, do not serve
#   bash scripts/web.sh --for-tests     # build, do not serve, and install Chromium for the web tests
#   TAVRO_JOBS=4 bash scripts/web.sh    # at most 4 parallel jobs (default: every core)
#
# SDL2, Bullet, FreeType and HarfBuzz are built from Debian's source packages,
# fetched with a private apt configuration (its own lists and cache under the
# build tree; the system's apt set-up is left as it is), and kept in the build
# tree: later runs skip them (a copy also goes to $TAVRO_WEB_CACHE, default
# /var/cache/tavro-web, for fresh clones on the same machine). The generated assets come from the native build
# ($TAVRO_BUILD_DIR, default build/), whose generators are built when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
web="${TAVRO_WEB_BUILD_DIR:-$root/build-web}"
native="${TAVRO_BUILD_DIR:-$root/build}"
port=8080
serve=1
want_browser=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build-only) serve=0 ;;
    --for-tests) serve=0; want_browser=1 ;;
    --port) port="${2:?--port needs a number}"; shift ;;
    *) echo "web: unknown argument '$1' (--build-only, --for-tests, --port N)" >&2; exit 2 ;;
  esac
  shift
done
log() { echo "web: $*"; }
# TAVRO_JOBS sets the number of parallel jobs for every build step here, as in
# scripts/build.sh (default: the machine's cores).
jobs="${TAVRO_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "web: TAVRO_JOBS='$jobs' is not a positive whole number; using $(nproc)" >&2
  jobs="$(nproc)"
fi

# ---- 1. packages -------------------------------------------------------------
# emscripten (with clang, lld, binaryen and its Node modules), dpkg-dev to
# unpack source packages, Chromium for the tests that play the page. Node comes
# with emscripten unless one is installed.
"$root/scripts/setup.sh"
want=(emscripten dpkg-dev python3-fonttools)
[[ $want_browser -eq 1 ]] && want+=(chromium)
missing=()
for p in "${want[@]}"; do
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# Debian's emscripten looks for its Node modules (acorn) here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# ---- 2. libraries from Debian's sources ----------------------------------------
deps="$web/deps"
prefix="$deps/prefix"
key="emscripten=$(dpkg-query -W -f='${Version}' emscripten) sdl2 bullet freetype harfbuzz v1"
cache="${TAVRO_WEB_CACHE:-/var/cache/tavro-web}"
# Debian's source packages NAME... into $deps/src, through a private apt
# configuration (its own lists and cache; the system's apt set-up is left as it is).
fetch_sources() {
  apt_dir="$deps/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d"
  # Source entries made from the system's own Debian sources (deb822 or one-line).
  found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] && grep -q '^Types:.*\bdeb\b' "$f" || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"; found=1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] && grep -q '^deb ' "$f" || continue
    sed -n -E 's/^deb /deb-src /p' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"; found=1
  done
  [[ $found -eq 1 ]] || { echo "web: no Debian package sources found in /etc/apt" >&2; exit 1; }
  cat > "$apt_dir/apt.conf" <<EOF
Dir::State "$apt_dir";
Dir::State::Lists "$apt_dir/lists";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt_dir";
Dir::Cache::Archives "$apt_dir/archives";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
APT::Sandbox::User "root";
EOF
  export APT_CONFIG="$apt_dir/apt.conf"
  apt-get update -q >"$deps/apt.log" 2>&1 || { cat "$deps/apt.log" >&2; exit 1; }
  (cd "$deps/src" && apt-get source -q "$@" >>"$deps/apt.log" 2>&1) ||
    { tail -20 "$deps/apt.log" >&2; echo "web: could not fetch the library sources" >&2; exit 1; }
  unset APT_CONFIG
}
src() { find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -1; }
build() {  # NAME SOURCE [cmake args]: configure and build (installed into $into); the log names the failure
  local name="$1" dir="$2"; shift 2
  (emcmake cmake -S "$dir" -B "$deps/b/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="${into:-$prefix}" "$@" && cmake --build "$deps/b/$name" --parallel "$jobs") \
    >"$deps/b/$name.log" 2>&1 || { tail -30 "$deps/b/$name.log" >&2; echo "web: building $name failed ($deps/b/$name.log)" >&2; exit 1; }
}
if [[ "$(cat "$prefix/.built" 2>/dev/null || true)" != "$key" && "$(cat "$cache/prefix/.built" 2>/dev/null || true)" == "$key" ]]; then
  log "taking the web libraries from $cache"
  rm -rf "$prefix" && mkdir -p "$deps" && cp -a "$cache/prefix" "$prefix"
fi
if [[ "$(cat "$prefix/.built" 2>/dev/null || true)" != "$key" ]]; then
  log "building SDL2, Bullet, FreeType and HarfBuzz for the web (once; kept in $deps)"
  rm -rf "$deps/b" "$deps/src" "$prefix"
  mkdir -p "$deps/src" "$deps/b" "$prefix"
  fetch_sources libsdl2 bullet freetype harfbuzz
  build sdl2 "$(src libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_PTHREADS=OFF -DSDL_TEST=OFF
  cmake --install "$deps/b/sdl2" >>"$deps/b/sdl2.log"
  build freetype "$(src freetype)" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  cmake --install "$deps/b/freetype" >>"$deps/b/freetype.log"
  # Bullet: the three libraries the physics module uses, without fused multiply-adds.
  bullet="$(src bullet)"
  build bullet "$bullet" -DCMAKE_C_FLAGS=-ffp-contract=off -DCMAKE_CXX_FLAGS=-ffp-contract=off \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
    -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DBUILD_BULLET3=OFF \
    -DUSE_GRAPHICAL_BENCHMARK=OFF -DINSTALL_LIBS=OFF
  mkdir -p "$prefix/lib" "$prefix/include/bullet"
  for lib in LinearMath BulletCollision BulletDynamics; do
    cp "$deps/b/bullet/src/$lib/lib$lib.a" "$prefix/lib/"
  done
  (cd "$bullet/src" && find . -name '*.h' -print0 | xargs -0 cp --parents -t "$prefix/include/bullet")
  # HarfBuzz from its single-file source.
  hb="$(src harfbuzz)"
  mkdir -p "$deps/b/harfbuzz" "$prefix/include/harfbuzz"
  em++ -std=c++17 -O2 -fno-exceptions -fno-rtti -DHB_NO_MT -c "$hb/src/harfbuzz.cc" -o "$deps/b/harfbuzz/harfbuzz.o" \
    >"$deps/b/harfbuzz.log" 2>&1 || { tail -30 "$deps/b/harfbuzz.log" >&2; echo "web: building HarfBuzz failed" >&2; exit 1; }
  emar rcs "$prefix/lib/libharfbuzz.a" "$deps/b/harfbuzz/harfbuzz.o"
  cp "$hb"/src/hb.h "$hb"/src/hb-*.h "$prefix/include/harfbuzz/"
  echo "$key" > "$prefix/.built"
fi
if [[ "$(cat "$cache/prefix/.built" 2>/dev/null || true)" != "$key" ]] && mkdir -p "$cache" 2>/dev/null && [[ -w "$cache" ]]; then
  rm -rf "$cache/prefix.new" && cp -a "$prefix" "$cache/prefix.new" && rm -rf "$cache/prefix" && mv "$cache/prefix.new" "$cache/prefix"
fi

# libwebp's decoder, for the page's pictures: a prefix and a key of its own,
# so adding it left the libraries above (and their cache) as they were.
webp="$deps/webp"
webp_key="emscripten=$(dpkg-query -W -f='${Version}' emscripten) libwebp decoder v1"
if [[ "$(cat "$webp/.built" 2>/dev/null || true)" != "$webp_key" && "$(cat "$cache/webp/.built" 2>/dev/null || true)" == "$webp_key" ]]; then
  log "taking libwebp from $cache"
  rm -rf "$webp" && cp -a "$cache/webp" "$webp"
fi
if [[ "$(cat "$webp/.built" 2>/dev/null || true)" != "$webp_key" ]]; then
  log "building libwebp's decoder for the web (once; kept in $deps)"
  rm -rf "$deps/src" "$deps/b/webp" "$webp"
  mkdir -p "$deps/src" "$deps/b" "$webp"
  fetch_sources libwebp
  # Plain C, no SIMD paths (the decoder's own C code gives the same pixels).
  into="$webp" build webp "$(src libwebp)" -DBUILD_SHARED_LIBS=OFF -DWEBP_ENABLE_SIMD=OFF \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
    -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=OFF
  mkdir -p "$webp/lib" "$webp/include/webp"
  cp "$deps/b/webp/libwebpdecoder.a" "$webp/lib/"
  cp "$(src libwebp)"/src/webp/decode.h "$(src libwebp)"/src/webp/types.h "$webp/include/webp/"
  echo "$webp_key" > "$webp/.built"
fi
if [[ "$(cat "$cache/webp/.built" 2>/dev/null || true)" != "$webp_key" ]] && mkdir -p "$cache" 2>/dev/null && [[ -w "$cache" ]]; then
  rm -rf "$cache/webp.new" && cp -a "$webp" "$cache/webp.new" && rm -rf "$cache/webp" && mv "$cache/webp.new" "$cache/webp"
fi

# ---- 3. the native generators' output ------------------------------------------
if [[ ! -f "$native/build.ninja" ]]; then
  cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE="${TAVRO_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$native" --parallel "$jobs" --target tavro tavro_content characters tavro-web-textures >/dev/null
# The page's copy of the assets: the pictures near-lossless (every channel
# within 2 levels, checked file by file as they are written) and stored as
# lossless WebP, a good deal smaller to download, under the same names with
# .webp (the page's material and prop lists name those); the models and the
# lists otherwise as they are, but for the characters' buffers (below). Made
# again when the native set, the tool or this recipe changes.
assets="$web/assets"
made="$(cd "$native/assets" && find sets characters -maxdepth 2 \( -name '*.png' -o -name '*.json' -o -name '*.glb' -o -name '*.gltf' \) -newer "$assets/.made" 2>/dev/null | head -1 || true)"
assets_key="webp pictures v1, character buffers v1"
if [[ "$(cat "$assets/.made" 2>/dev/null || true)" != "$assets_key" || -n "$made" ||
      "$native/tools/web_textures/tavro-web-textures" -nt "$assets/.made" ]]; then
  rm -rf "$assets" && mkdir -p "$assets/characters"
  "$native/tools/web_textures/tavro-web-textures" "$native/assets/sets" "$assets/sets"
  "$native/tools/web_textures/tavro-web-textures" "$native/assets/characters" "$assets/characters"
  (cd "$native/assets" && find sets -type f ! -name '*.png' -print0 | xargs -0 cp --parents -t "$assets")
  # The characters' buffers as files of their own beside each .gltf instead
  # of base64 text inside it: a quarter less to download, nothing to decode.
  /usr/bin/python3 - "$native/assets/characters" "$assets/characters" <<'PY'
import base64, json, pathlib, sys
src, dst = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for path in sorted(src.glob('*.gltf')):
    model = json.loads(path.read_text())
    for i, buffer in enumerate(model.get('buffers', [])):
        head, _, data = buffer.get('uri', '').partition(';base64,')
        if head.startswith('data:') and data:
            name = f'{path.stem}-{i}.bin'
            (dst / name).write_bytes(base64.b64decode(data, validate=True))
            buffer['uri'] = name
    (dst / path.name).write_text(json.dumps(model, separators=(',', ':')))
PY
  for list in materials props; do
    sed -E -i 's#"((textures|\.\./characters)/[^"]*)\.png"#"\1.webp"#g' "$assets/sets/$list.json"
    for t in $(grep -o -E '"(textures|\.\./characters)/[^"]*"' "$assets/sets/$list.json" | tr -d '"' | sort -u); do
      [[ -f "$assets/sets/$t" ]] || { echo "web: the page's $list.json names $t, which was not made" >&2; exit 1; }
    done
  done
  echo "$assets_key" > "$assets/.made"
fi
# What the first place needs first: the pictures of material slots the start
# scene never draws from (by its dumps at three seeds) come in a second file,
# fetched after the first data (web/split_data.mjs says more).
split="$web/assets-page"
if [[ ! -f "$split/.made" || "$assets/.made" -nt "$split/.made" || "$root/web/split_data.mjs" -nt "$split/.made" ||
      "$native/game/tavro" -nt "$split/.made" ]]; then
  dumps=()
  for seed in "" 7 12345; do
    d="$web/more/start${seed:+-$seed}.dump"
    mkdir -p "$web/more"
    TAVRO_ASSETS="$native/assets" "$native/game/tavro" --dump-scene Kirnauli ${seed:+--seed $seed} > "$d" 2>"$d.log" ||
      { cat "$d.log" >&2; echo "web: the start scene's dump failed" >&2; exit 1; }
    dumps+=("$d")
  done
  node "$root/web/split_data.mjs" "$assets" "$split" "$web/more" "${dumps[@]}"
  touch "$split/.made"
fi

# The page's fonts: the DejaVu faces cut to the characters its text uses (Latin,
# punctuation, currency signs with the rupee, arrows, the minus sign; the
# Devanagari signs are pictures made natively), the Devanagari faces cut to
# their script (all of it, with its joiners and the dotted circle, and every
# layout feature: any Devanagari text still shapes as with the whole face).
# Made again when this recipe changes.
fonts="$web/fonts"
fonts_key="latin v1, noto what dejavu lacks v1, devanagari script v1"
if [[ "$(cat "$fonts/.made" 2>/dev/null || true)" != "$fonts_key" ]]; then
  rm -rf "$fonts" && mkdir -p "$fonts"
  cut_font() {  # FACE UNICODES
    local src; src="$(find /usr/share/fonts/truetype -name "$1.ttf" | head -1)"
    /usr/bin/python3 -m fontTools.subset "$src" --output-file="$fonts/$1.ttf" --layout-features='*' --notdef-outline \
      --unicodes="$2" 2>/dev/null || { echo "web: cutting the font $1 failed" >&2; exit 1; }
  }
  latin=U+0020-007E,U+00A0-017F,U+2010-2027,U+2030-203A,U+20A0-20CF,U+2122,U+2190-2193,U+2212,U+25CC
  cut_font DejaVuSans "$latin"
  cut_font DejaVuSans-Bold "$latin"
  # The game takes a character from the first face that has it, and the DejaVu
  # faces come first: the Noto Sans faces keep only what DejaVu lacks there
  # (a few currency signs), so every character comes from the same face as
  # with both whole.
  for pair in DejaVuSans:NotoSans-Regular DejaVuSans-Bold:NotoSans-Bold; do
    noto="$(find /usr/share/fonts/truetype -name "${pair#*:}.ttf" | head -1)"
    lacks="$(/usr/bin/python3 - "$fonts/${pair%%:*}.ttf" "$noto" "$latin" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.subset import parse_unicodes
have = set(TTFont(sys.argv[1]).getBestCmap())
wanted = set(parse_unicodes(sys.argv[3])) & set(TTFont(sys.argv[2]).getBestCmap())
print(','.join('U+%04X' % c for c in sorted(wanted - have)) or 'U+0020')
PY
)" || { echo "web: reading the DejaVu faces failed" >&2; exit 1; }
    cut_font "${pair#*:}" "$lacks"
  done
  for f in NotoSansDevanagari-Regular NotoSansDevanagari-Bold; do
    cut_font "$f" U+0900-097F,U+1CD0-1CFF,U+A8E0-A8FF,U+200B-200D,U+25CC
  done
  echo "$fonts_key" > "$fonts/.made"
fi

# ---- 4. the game -------------------------------------------------------------
emcmake cmake -S "$root" -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAVRO_WEB_PREFIX="$prefix" -DTAVRO_WEB_WEBP="$webp" -DTAVRO_WEB_ASSETS="$split" -DTAVRO_WEB_FONT_DIR="$fonts" >/dev/null
cmake --build "$web" --parallel "$jobs" --target tavro-web tavro-node tavro-web-data
page="$web/page"
[[ "$page/tavro.more.data" -nt "$web/more/tavro.more.data" ]] || cp "$web/more/tavro.more.data" "$page/"
# Compressed copies beside the files; the server sends them to browsers that take gzip.
for f in tavro.wasm tavro.data tavro.more.data tavro.js tavro.data.js loader.js index.html; do
  [[ "$page/$f.gz" -nt "$page/$f" ]] || gzip -9 -n -c "$page/$f" > "$page/$f.gz"
done
# Sizes before compression, for the page's loading bar, and where each of the
# later pictures lies in tavro.more.data.
printf '{"tavro.wasm": %d, "tavro.data": %d, "tavro.more.data": %d, "more": %s}\n' "$(stat -c %s "$page/tavro.wasm")" \
  "$(stat -c %s "$page/tavro.data")" "$(stat -c %s "$page/tavro.more.data")" "$(cat "$web/more/more.json")" \
  > "$page/files.json"
# The icons, and the service worker that keeps this build for the next visit:
# its list of files and the build's fingerprint (of every file it keeps), so a
# new build is a new worker and an unchanged one is not.
node "$root/web/icons.mjs" "$page"
kept=(index.html loader.js tavro.js tavro.wasm tavro.data tavro.more.data tavro.data.js files.json tavro.webmanifest icon-192.png icon-512.png)
build_id="$(cd "$page" && cat "${kept[@]}" | sha256sum | cut -c1-16)"
files_json="[\"./\"$(printf ', \"%s\"' "${kept[@]}")]"
sed -e "s/@BUILD@/$build_id/" -e "s|@FILES@|$files_json|" "$root/web/sw.js" > "$page/sw.js"
for f in tavro.webmanifest sw.js; do
  [[ "$page/$f.gz" -nt "$page/$f" ]] || gzip -9 -n -c "$page/$f" > "$page/$f.gz"
done
log "page built in $page (build $build_id)"

# ---- 5. serve ----------------------------------------------------------------
[[ $serve -eq 1 ]] || exit 0
exec node "$root/web/serve.mjs" "$page" "$port"
