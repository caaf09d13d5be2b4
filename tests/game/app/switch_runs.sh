#!/usr/bin/env bash
# Runs the real executable with switches and checks each run's exit status and
# what it printed: the run faults (bad values, shots that cannot be taken or
# written), --version and -help, the start scene, and the sound dump.
# Usage: switch_runs.sh TAVRO WORKDIR
set -u
tavro=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
unset DISPLAY WAYLAND_DISPLAY  # every run here is offscreen or headless, as on a machine with no display
failed=0

# run STATUS WANT AVOID -- ARGS...: the run must exit with STATUS, its output
# must contain WANT and must not contain AVOID (either may be "").
run() {
  local status=$1 want=$2 avoid=$3
  shift 4
  local out rc
  out=$(timeout 120 "$tavro" "$@" 2>&1)
  rc=$?
  local why=""
  [ "$rc" -eq "$status" ] || why="exit status $rc, wanted $status"
  [ -z "$want" ] || [[ "$out" == *"$want"* ]] || why="$why; no '$want' in the output"
  [ -z "$avoid" ] || [[ "$out" != *"$avoid"* ]] || why="$why; '$avoid' in the output"
  if [ -n "$why" ]; then
    echo "FAIL: tavro $*: $why"
    echo "$out" | head -20 | sed 's/^/    /'
    failed=1
  else
    echo "ok: tavro $*"
  fi
}

# Mistakes on the command line: a mistyped developer switch stops the run
# before anything is built; a mistyped game switch or scene is named (with
# what was meant) and the run goes on without it.
run 2 "unknown switch '--verison' (did you mean --version?)" "Tavro 0." -- --verison
run 2 "unknown switch '--headles' (did you mean --headless?)" "[Village]" -- --headles --seconds 0.2
run 0 "unknown switch '-mpa' ignored (did you mean -map?)" ""  -- --headless --seconds 0.1 -mpa bazaar
run 0 "-map 'bazzar' names no scene (bazaar: SirsautBazaar, gallery: Gallery" "" -- --headless --seconds 0.1 -map bazzar
run 0 "(did you mean bazaar?)"                  ""            -- --headless --seconds 0.1 -map bazzar
run 0 ""                                        "names no scene" -- --headless --seconds 0.1 -map village -spawn -36,-1,90

# Nothing to show: an offscreen or headless run with no shots says so, and
# without --seconds it would never end, so it does not start.
run 2 "no display: running offscreen, where nothing is shown; -shots DIR" "[Village]" -- -map gallery -campitch 20 -camdist 6
run 2 "no display: running offscreen"           "[Village]"   -- -touchui
run 2 "[App] headless: nothing is drawn; without -shots or --seconds" "" -- --headless -map bazaar
run 0 "running offscreen, where nothing is shown" ""          -- --offscreen --size 320x180 -map bazaar --seconds 0.2

# Numbers are checked as the float they are kept in, and times against what
# the game clock reaches: 1e39 is finite as a double and infinite as a float.
run 2 "--seconds '1e39' is not a positive number of seconds up to 100000" "" -- --headless --seconds 1e39
run 2 "-shotTimes '1e30' is not a comma-separated list of seconds" "" -- --offscreen --size 320x180 -map bazaar -shots "$work/f" -shotTimes 1e30
run 2 "-shotTimes '1,1e39' is not"              ""            -- --headless -map bazaar -shots "$work/f" -shotTimes 1,1e39
run 0 "[Interact] -autointeractat '1e39' is not a number" "" -- --headless --seconds 0.2 -map bazaar -autointeractat 1e39
run 0 "[Interact] -spawn '1e39,0,0' is not x,z" ""            -- --headless --seconds 0.2 -spawn 1e39,0,0
run 0 "[Args] -autowalk '1e39' is not a number; ignored" ""   -- --headless --seconds 0.2 -map bazaar -autowalk 1e39

# A run that ends before its shots are written names them and fails.
run 1 "not taken shot1.png (due at 8s); exit status 1" ""    -- --offscreen --size 320x180 -map bazaar -shots "$work/g" -shotTimes 0.1,8 --seconds 1
# ... and stopped by a signal, it ends by that signal once it has said so.
for sig in TERM INT; do
  rm -rf "$work/sig"
  timeout 120 "$tavro" --offscreen --size 320x180 -map bazaar -shots "$work/sig" -shotTimes 0.1,60 > "$work/sig.log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do [ -f "$work/sig/shot0.png" ] && break; sleep 0.1; done
  kill -s "$sig" "$pid"
  wait "$pid"
  rc=$?
  want=$((128 + $(kill -l "$sig")))
  if [ "$rc" -ne "$want" ] || ! grep -q "stopped by SIG$sig" "$work/sig.log" ||
     ! grep -q "not taken shot1.png (due at 60s)" "$work/sig.log"; then
    echo "FAIL: SIG$sig during shots: exit status $rc, wanted $want"; sed 's/^/    /' "$work/sig.log" | tail -5; failed=1
  else
    echo "ok: SIG$sig during shots names the missing shot and exits $rc"
  fi
done

# Without its content there is no game to show: say so and fail, for every
# kind of run, before any shot of nothing is taken.
for args in "--offscreen -shots $work/noassets -shotTimes 1" "--headless --seconds 0.2" "--dump-scene Gallery"; do
  # shellcheck disable=SC2086
  out=$(TAVRO_ASSETS=/nonexistent timeout 60 "$tavro" $args 2>&1)
  rc=$?
  if [ "$rc" -ne 1 ] || [[ "$out" != *"[Content] the game's content cannot be read"* ]] || [ -e "$work/noassets/shot0.png" ]; then
    echo "FAIL: TAVRO_ASSETS=/nonexistent tavro $args: exit status $rc"; echo "$out" | tail -3 | sed 's/^/    /'; failed=1
  else
    echo "ok: TAVRO_ASSETS=/nonexistent tavro $args"
  fi
done

# A folder whose shot0.png cannot be written (a folder is in its way; root
# ignores permissions, so read-only folders would not do).
mkdir -p "$work/blocked/shot0.png"

#   status  output wanted                       output not wanted
run 0 "Tavro 0."                                ""            -- --version
run 0 "usage: tavro"                            ""            -- -help
run 2 "unknown switch '--frobnicate'"           "[Village]"   -- --headless --seconds 0.2 --frobnicate -map bazaar
run 0 ""                                        "unknown switch" -- --headless --seconds 0.2 -map bazaar -autointeract --not-a-switch
run 2 "[App] --seconds 'abc' is not a positive" ""            -- --headless --seconds abc
run 2 "[App] --seconds '0' is not a positive"   ""            -- --headless -map bazaar --seconds 0
run 2 "[App] --seconds is the last argument"    ""            -- --headless --seconds
run 2 "[AutoCapture] -shotTimes '1,x' is not"   ""            -- --headless -map bazaar -shots "$work/a" -shotTimes 1,x
run 2 "names no folder"                         ""            -- --headless -map bazaar -shots
run 1 "1 of 1 shots were not written"           ""            -- --headless -map bazaar -shots "$work/b" -shotTimes 0.1
run 1 "cannot write $work/blocked/shot0.png"    ""            -- --offscreen --size 320x180 -map bazaar -shots "$work/blocked" -shotTimes 0.1
run 1 "cannot create folder"                    ""            -- --headless -map bazaar -shots /dev/null/shots
[ ! -e "$work/a" ] || { echo "FAIL: a -shotTimes that does not parse made its folder"; failed=1; }

# Shots are written in the background: four on consecutive frames are all
# written whole, and a run that ends in the very frame of its shot still
# leaves the whole file (a PNG ends with its IEND chunk) and logs its line.
run 0 "[AutoCapture] $work/d/shot3.png at"      ""            -- --offscreen --size 320x180 -map bazaar -shots "$work/d" -shotTimes 0.1,0.1,0.1,0.1
run 0 "[AutoCapture] $work/e/shot0.png at"      ""            -- --offscreen --size 320x180 -shots "$work/e" -shotTimes 0.1 --seconds 0.1
for png in "$work"/d/shot{0,1,2,3}.png "$work/e/shot0.png"; do
  [ "$(tail -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 49454e44ae426082 ] ||
    { echo "FAIL: $png is missing or cut short"; failed=1; }
done

# The start scene: "-map" picks the scene built first; without it the village.
run 0 "[Village] houses placed"                 ""            -- --headless --seconds 0.1
run 0 ""                                        "[Village]"   -- --headless --seconds 0.1 -map bazaar
run 0 "[Gallery]"                               "[Village]"   -- --headless --seconds 0.1 -map gallery -map bazaar
run 0 "[Village] houses placed"                 ""            -- --headless --seconds 0.1 -map nowhere
# "-loghits": the player's contacts are logged one frame in ten.
run 0 "[Hit] "                                  ""            -- --headless --seconds 1 -map bazaar -loghits
run 0 ""                                        "[Hit] "      -- --headless --seconds 1 -map bazaar

# "-spawn" puts the player in the start scene, "-map"'s when given: a step
# west from there enters the bazaar's link, a step east from the highway's end
# the village's. The arrival then wins over the start-scene switch.
run 0 "[SceneLink] arriving at Arrival_fromBazaar: (230.00, 0.10, -2.00)" "" -- \
      --headless --seconds 2 -map bazaar -spawn -92,0,-90 -autowalkat 0.1
run 0 "[SceneLink] arriving at Arrival_fromKirnauli: (-88.00, 0.10, 0.00)" "" -- \
      --headless --seconds 2 -spawn 237.6,0,90 -autowalkat 0.1
# The shot times count from 0 again in the scene a link leads to: shot0 is
# due in both scenes (headless draws nothing, so both are skipped and the run
# fails).
out=$(timeout 120 "$tavro" --headless -spawn 237.6,0,90 -autowalkat 0.1 -shots "$work/c" -shotTimes 0.2,3 2>&1)
rc=$?
n=$(grep -c "capture to $work/c/shot0.png skipped" <<< "$out")
if [ "$rc" -ne 1 ] || [ "$n" -ne 2 ] || ! grep -q "Arrival_fromKirnauli" <<< "$out"; then
  echo "FAIL: shots after a link: exit status $rc, shot0 due $n times"; failed=1
else
  echo "ok: shot0 due in the village and again in the bazaar"
fi

# The sound dump.
run 2 "--dump-sound needs a scene name and a folder" "" -- --dump-sound SirsautBazaar
run 1 "[SoundDump] no scene named 'Nowhere' (the scenes: "    ""  -- --dump-sound Nowhere "$work/none"
run 1 "--dump-scene: no scene named 'Kirnaul' (the scenes: " "" -- --dump-scene Kirnaul
run 1 "[SoundDump] cannot create folder"        ""            -- --dump-sound SirsautBazaar /dev/null/sound
run 0 "[SoundDump] "                            ""            -- --dump-sound SirsautBazaar "$work/sound" --seed 7
index="$work/sound/index.tsv"
if [ ! -f "$index" ] || [ "$(head -1 "$index")" != "$(printf 'path\tkind\tradius\tvolume\tplayOnStart\tsamples\tfile')" ] ||
   [ "$(wc -l < "$index")" -lt 6 ]; then
  echo "FAIL: index.tsv missing or short"; failed=1
else
  while IFS=$'\t' read -r path kind radius volume play samples file; do
    [ "$path" = path ] && continue
    size=$(stat -c %s "$work/sound/$file" 2>/dev/null || echo 0)
    [ "$size" -eq $((58 + 4 * samples)) ] || { echo "FAIL: $file is $size bytes for $samples samples"; failed=1; }
  done < "$index"
fi

exit $failed
