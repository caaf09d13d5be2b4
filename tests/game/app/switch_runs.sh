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

# A folder whose shot0.png cannot be written (a folder is in its way; root
# ignores permissions, so read-only folders would not do).
mkdir -p "$work/blocked/shot0.png"

#   status  output wanted                       output not wanted
run 0 "Tavro 0."                                ""            -- --version
run 0 "usage: tavro"                            ""            -- -help
run 0 "unknown switch '--frobnicate'"           ""            -- --headless --seconds 0.2 --frobnicate -map bazaar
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
run 1 "[SoundDump] no scene named 'Nowhere'"    ""            -- --dump-sound Nowhere "$work/none"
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
