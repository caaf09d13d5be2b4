#!/usr/bin/env bash
# Fails when a file under engine/ or game/ includes a header against the
# declared order. Each engine module declares what it builds on in its
# tavro_module(... DEPS eng_a eng_b ...) and each game room in its
# tavro_room(NAME ... ROOMS a b ENGINE c d) (game/CMakeLists.txt). A file of a
# module or room may include its own folder's headers, those of the modules and
# rooms it names and, through them, whatever those may include. game/main.cpp,
# the program, may include anything. A declared loop fails too.
# Usage: scripts/check_includes.sh [ROOT]   (ROOT: the repository, default this one)
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

# "unit dep dep ..." per declaration, units and deps named by folder
# (engine/core, game/kit).
declarations() {
  for f in engine/*/CMakeLists.txt game/CMakeLists.txt; do
    awk -v file="$f" '
      { sub(/#.*/, "") }
      /tavro_(module|room)\(/ { inside = 1; text = "" }
      inside { text = text " " $0 }
      inside && /\)/ {
        inside = 0
        gsub(/[()]/, " ", text)
        n = split(text, w, /[ \t]+/)
        unit = ""; mode = ""; deps = ""
        for (i = 1; i <= n; i++) {
          if (w[i] == "") continue
          if (w[i] == "tavro_module" || w[i] == "tavro_room") { kind = w[i]; continue }
          if (unit == "") {
            if (kind == "tavro_module") { unit = file; sub(/\/CMakeLists\.txt$/, "", unit) }
            else unit = "game/" w[i]
            if (kind == "tavro_room") continue
            continue
          }
          if (w[i] ~ /^(SOURCES|DEPS|PRIVATE_DEPS|ROOMS|ENGINE)$/) { mode = w[i]; continue }
          if (mode == "DEPS" && w[i] ~ /^eng_/) { d = w[i]; sub(/^eng_/, "engine/", d); deps = deps " " d }
          if (mode == "ROOMS") deps = deps " game/" w[i]
          if (mode == "ENGINE") deps = deps " engine/" w[i]
        }
        print unit deps
      }' "$f"
  done
}

declare -A direct allowed
while read -r unit deps; do
  [[ -n "$unit" ]] && direct[$unit]="$deps"
done < <(declarations)

# Everything a unit may reach: its deps and theirs.
reach() {
  local start="$1" seen=" " queue=(${direct[$1]}) next
  while ((${#queue[@]})); do
    next="${queue[0]}"
    queue=("${queue[@]:1}")
    [[ "$seen" == *" $next "* ]] && continue
    seen+="$next "
    [[ -v "direct[$next]" ]] || { echo "check_includes: $start builds on $next, which declares nothing" >&2; return 1; }
    queue+=(${direct[$next]})
  done
  echo "$seen"
}

status=0
for unit in "${!direct[@]}"; do
  allowed[$unit]="$(reach "$unit")" || status=1
  if [[ "${allowed[$unit]}" == *" $unit "* ]]; then
    echo "check_includes: $unit builds on itself through its dependencies (a loop)" >&2
    status=1
  fi
done

while IFS= read -r -d '' file; do
  [[ "$file" == game/main.cpp ]] && continue
  unit="$(cut -d/ -f1,2 <<<"$file")"
  if [[ ! -v "direct[$unit]" ]]; then
    echo "check_includes: $file is in $unit, which no tavro_module or tavro_room declares" >&2
    status=1
    continue
  fi
  while IFS=: read -r line header; do
    target="$(cut -d/ -f1,2 <<<"$header")"
    [[ "$target" == "$unit" || "${allowed[$unit]}" == *" $target "* ]] && continue
    echo "$file:$line: includes $header, but $unit builds only on:${direct[$unit]:- nothing}" >&2
    status=1
  done < <(grep -noE '^\s*#\s*include\s+"(engine|game)/[^"]+"' "$file" | sed -E 's/^([0-9]+):.*"([^"]+)"/\1:\2/')
done < <(find engine game -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

((status == 0)) && echo "check_includes: every include follows the declared order (${#direct[@]} modules and rooms)"
exit "$status"
