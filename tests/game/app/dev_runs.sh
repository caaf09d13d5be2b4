#!/usr/bin/env bash
# The developer drivers run as a person would see them: the play-through of a
# scene passes, a short soak ends without a violation and plays the same game
# again for the same seed, and bad values are refused with one line.
# Usage: dev_runs.sh TAVRO SCENE... (the scenes whose play-through is run)
set -u
tavro=$1
shift
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
failed=0
fail() {
  echo "FAIL: $1"
  failed=1
}

for scene in "$@"; do
  out=$(timeout 1200 "$tavro" --playtest "$scene" 2>&1)
  rc=$?
  echo "$out" | grep -E "FAILED|out of reach|spots,"
  [ "$rc" -eq 0 ] || fail "--playtest $scene exited $rc"
  [[ "$out" == *"failed"*"PASS"* ]] || fail "--playtest $scene printed no passing summary"
  [[ "$out" == *"reached"* ]] || fail "--playtest $scene reached no spot"
done

# A play-through of a scene built from another seed says so and passes.
out=$(timeout 600 "$tavro" --playtest bazaar --seed 7 2>&1)
rc=$?
echo "$out" | grep -E "FAILED|out of reach|spots,"
[ "$rc" -eq 0 ] || fail "--playtest bazaar --seed 7 exited $rc"
[[ "$out" == *"SirsautBazaar seed 7:"*"PASS"* ]] || fail "--playtest bazaar --seed 7 did not play seed 7 through"

# The same seed plays the same game: the report lines agree but for the wall
# clock's frame times and the memory figures.
soak() { timeout 600 "$tavro" --soak 40 --seed 5 2>&1; }
first=$(soak) || fail "--soak 40 --seed 5 exited $?"
second=$(soak) || fail "the second --soak 40 --seed 5 exited $?"
strip() { sed -E 's/frame max +[0-9.]+ ms|rss [0-9]+ MB|longest frame [0-9.]+ ms|rss [0-9]+ MB at the start, [0-9]+ MB at the end//g'; }
[[ "$first" == *"no violation"* ]] || fail "the soak reported no clean end: $(echo "$first" | tail -n 3)"
[ "$(echo "$first" | strip)" == "$(echo "$second" | strip)" ] || {
  fail "two soaks with seed 5 differ"
  diff <(echo "$first" | strip) <(echo "$second" | strip) | head -10
}
[ "$(echo "$first" | grep -c '\[Soak\] t ')" -ge 8 ] || fail "the soak printed fewer than 8 checks in 40 s"

# The random play reaches paid spots and buys: two minutes of it spend from
# the wallet's starting 50 rupees.
out=$(timeout 600 "$tavro" --soak 120 --seed 3 2>&1) || fail "--soak 120 --seed 3 exited $?: $(echo "$out" | tail -n 2)"
low=$(grep -o 'lowest balance [0-9-]*' <<< "$out" | awk '{print $3}')
[ -n "$low" ] && [ "$low" -lt 50 ] || fail "--soak 120 --seed 3 never spent: lowest balance '${low}'"

# Bad values: exit 2 and say why.
bad() {
  local want=$1
  shift
  out=$(timeout 60 "$tavro" "$@" 2>&1)
  rc=$?
  [ "$rc" -eq 2 ] && [[ "$out" == *"$want"* ]] || fail "tavro $*: exit $rc, wanted 2 with '$want': $out"
}
bad "no scene 'nowhere'" --playtest nowhere
bad "is not a whole number" --playtest bazaar --seed x
bad "--soak needs a positive number" --soak ten
bad "--soak needs a positive number" --soak -5
bad "is not a whole number" --soak 5 --seed x
bad "--soak-loads" --soak-loads 0
bad "too few loads to measure" --soak-loads 10

[ "$failed" -eq 0 ] && echo "dev runs: all passed"
exit "$failed"
