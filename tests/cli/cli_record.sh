#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# wavelorn-cli record on a private X server, with ALSA's null device as the sound card: a timed region
# recording, and a recording ended by SIGTERM that must still be complete and playable.
set -uo pipefail
cli=$1
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share QT_QPA_PLATFORM=offscreen
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }
probe() { ffprobe -v error -select_streams "$2" -show_entries "$3" -of csv=p=0 "$1"; }

command -v Xvfb > /dev/null || fail "Xvfb is not installed (the xvfb package)"
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 641x481x24 -nolisten tcp -noreset > /dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
printf 'pcm.!default { type null }\n' > "$work/asound.conf"
export ALSA_CONFIG_PATH="$work/asound.conf"

# A 101 x 51 region becomes 100 x 64; two seconds at 5 frames a second are ten pictures.
"$cli" record --screen --region 10,20,101,51 --sound -1 --seconds 2 -o timed > out.txt 2> err.txt ||
  { cat err.txt; fail "timed recording"; }
file=$(cat out.txt)
[ -s "$file" ] || { cat out.txt err.txt; fail "the printed file \"$file\" does not exist"; }
case "$file" in "$work/timed/Record "*.mp4) ;; *) fail "unexpected name $file" ;; esac
[ "$(probe "$file" v:0 stream=width,height,nb_frames)" = "100,64,10" ] ||
  fail "region recording is $(probe "$file" v:0 stream=width,height,nb_frames), not 100,64,10"
[ "$(probe "$file" a:0 stream=codec_name)" = "aac" ] || fail "no AAC sound"

# Until a stop signal, sent as soon as the screen is open: the file is finished, not cut off.
"$cli" record --screen -o signalled > out.txt 2> err.txt &
pid=$!
for _ in $(seq 300); do grep -q "ready for capturing" err.txt && break; sleep 0.1; done
grep -q "ready for capturing 641x481" err.txt || { kill "$pid"; cat err.txt; fail "the recording did not start"; }
kill -TERM "$pid"
wait "$pid" || { cat err.txt; fail "status $? after SIGTERM"; }
file=$(cat out.txt)
[ -s "$file" ] || { cat out.txt err.txt; fail "no file after SIGTERM"; }
[ "$(probe "$file" v:0 stream=width,height)" = "640,480" ] || fail "full screen not even-rounded"
d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
awk -v d="$d" 'BEGIN { exit !(d > 0) }' || fail "duration $d"
ffmpeg -nostdin -v error -xerror -i "$file" -f null - || fail "the signalled recording does not decode to its end"
ls signalled | grep -v '^Record .*\.mp4$' > /dev/null && fail "a temporary file was left: $(ls signalled)"

"$cli" record -o x > /dev/null 2>&1
[ $? -eq 2 ] || fail "record without --screen was accepted"
"$cli" record --screen --region 1,2,3 -o x > /dev/null 2>&1
[ $? -eq 2 ] || fail "a region of three numbers was accepted"
echo "record: all passed"
