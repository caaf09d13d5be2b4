#!/usr/bin/env bash
# The include check on small made-up trees, one fault per case, then on the
# repository itself. Usage: check_includes_test.sh CHECK_SCRIPT REPOSITORY
set -u
check=$1
repo=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro_includes.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# A tree with two engine modules (render on core) and two rooms (player on kit).
tree() {
  rm -rf "$work/t"
  mkdir -p "$work/t/engine/core" "$work/t/engine/render" "$work/t/game/kit" "$work/t/game/player"
  echo 'tavro_module(eng_core SOURCES a.cpp DEPS glm::glm)' >"$work/t/engine/core/CMakeLists.txt"
  printf 'tavro_module(eng_render\n  SOURCES b.cpp  # the drawing\n  DEPS eng_core\n  PRIVATE_DEPS PkgConfig::EPOXY)\n' \
    >"$work/t/engine/render/CMakeLists.txt"
  printf 'tavro_room(kit SOURCES kit/K.cpp ENGINE render)\ntavro_room(player\n  SOURCES player/P.cpp\n  ROOMS kit)\n' \
    >"$work/t/game/CMakeLists.txt"
  echo '#include "engine/core/math.h"' >"$work/t/engine/render/b.cpp"
  echo '#include "game/kit/K.h"' >"$work/t/game/player/P.cpp"
  echo '#include "engine/render/mesh.h"' >"$work/t/game/kit/K.cpp"
  echo '#include "game/player/P.h"' >"$work/t/game/main.cpp"
}

# case STATUS WANT WHAT SETUP: builds the tree, runs SETUP in it, and wants the
# check's exit STATUS and WANT in what it printed.
case_() {
  local status=$1 want=$2 what=$3 setup=$4 out rc
  tree
  (cd "$work/t" && eval "$setup")
  out=$(bash "$check" "$work/t" 2>&1)
  rc=$?
  if [[ $rc -ne $status || "$out" != *"$want"* ]]; then
    echo "FAIL: $what: exit $rc (wanted $status), output:"
    echo "$out" | sed 's/^/    /'
    failed=1
  else
    echo "ok: $what"
  fi
}

case_ 0 "every include follows" "includes along the declared order, and through it (player reaches core)" \
  'echo "#include \"engine/core/log.h\"" >>game/player/P.cpp'
case_ 1 "game/kit/K.cpp:2: includes game/player/P.h" "a room includes a room above it" \
  'echo "#include \"game/player/P.h\"" >>game/kit/K.cpp'
case_ 1 "engine/core/a.cpp:1: includes engine/render/mesh.h" "an engine module includes one above it" \
  'echo "#include \"engine/render/mesh.h\"" >engine/core/a.cpp'
case_ 1 "engine/render/b.h:1: includes game/kit/K.h" "the engine includes the game" \
  'echo "#include \"game/kit/K.h\"" >engine/render/b.h'
case_ 1 "includes game/kit/K.h" "an indented include is still checked" \
  'printf "#if X\n  #  include \"game/kit/K.h\"\n#endif\n" >engine/core/a.h'
case_ 1 "game/map, which no tavro_module or tavro_room declares" "a folder no room declares" \
  'mkdir game/map && echo "#include \"game/kit/K.h\"" >game/map/M.cpp'
case_ 1 "game/kit builds on itself" "a declared loop" \
  'sed -i "s/ENGINE render/ROOMS player ENGINE render/" game/CMakeLists.txt'
case_ 1 "game/player builds on game/ghost, which declares nothing" "a room builds on one that does not exist" \
  'sed -i "s/ROOMS kit/ROOMS kit ghost/" game/CMakeLists.txt'

out=$(bash "$check" "$repo" 2>&1) || { echo "FAIL: the repository itself:"; echo "$out"; failed=1; }
exit $failed
