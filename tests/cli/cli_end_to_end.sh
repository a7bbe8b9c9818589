#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The command-line front end end to end, in a fresh home: convert, join, a failure, an interrupt.
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share QT_QPA_PLATFORM=offscreen
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

ffmpeg -nostdin -v error -f lavfi -i sine=duration=2 "one.wav" || fail "fixture"
ffmpeg -nostdin -v error -f lavfi -i sine=f=880:duration=1 "two, it's [b].wav" || fail "fixture"
# A few seconds of picture: converting it to the H.264 format takes long enough to interrupt.
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=6 -f lavfi -i sine=duration=6 \
  -c:v libx264 -preset ultrafast -c:a aac -shortest "long.mp4" || fail "fixture"
head -c 4096 /dev/urandom > junk.mp3

"$cli" formats > formats.txt || fail "formats"
grep -q $'^4/0\t' formats.txt || fail "formats lists no 4/0"

"$cli" convert -f 0/0 -o out --tag title=Título one.wav "two, it's [b].wav" > log.txt 2>&1 || { cat log.txt; fail "conversion"; }
[ -s "out/one.flac" ] && [ -s "out/two, it's [b].flac" ] || fail "outputs missing"
ffprobe -v error -show_entries format_tags=title -of csv=p=0 out/one.flac | grep 'Título' > /dev/null || fail "tag not written"
grep -q "2 of 2 file(s) converted" log.txt || { cat log.txt; fail "summary"; }

# Loudness from the command line: two files of one album get their album's gain, each brought to -18 LUFS.
"$cli" convert -f 0/0 -o gain --replaygain album --normalize --tag album=Both one.wav "two, it's [b].wav" \
    > log.txt 2>&1 || { cat log.txt; fail "conversion with ReplayGain"; }
for f in gain/*.flac; do
  ffprobe -v error -show_entries format_tags -of default=nw=1 "$f" | grep -i 'REPLAYGAIN_ALBUM_GAIN=' > /dev/null ||
    fail "no album gain in $f"
done
lufs=$(ffprobe -v error -f lavfi -i "amovie=gain/one.flac,ebur128=metadata=1" -show_entries frame_tags=lavfi.r128.I \
  -of csv=p=0 | tail -n 1)
awk -v l="$lufs" 'BEGIN { exit !(l > -18.5 && l < -17.5) }' || fail "normalised to $lufs LUFS, not -18"

# The user's own files in the temporary folder, named as a join's parts once were.
temp="$HOME/Documents/Orvanta/Wavelorn/Temp"
[ -d "$temp" ] || fail "no temporary folder at $temp"
echo "mine" > "$temp/vid1.flac"
"$cli" convert -f 0/0 -o joined --join one.wav "two, it's [b].wav" > log.txt 2>&1 || { cat log.txt; fail "join"; }
d=$(duration "joined/All Media Joined in One.flac")
awk -v d="$d" 'BEGIN { exit !(d > 2.95 && d < 3.05) }' || fail "joined length $d"
[ "$(cat "$temp/vid1.flac")" = "mine" ] || fail "the user's file in the temporary folder was touched"
ls "$temp" | grep wavelorn-run- > /dev/null && fail "a run folder was left behind"

"$cli" convert -f 0/0 -o tagged --tag track=abc one.wav > log.txt 2>&1
[ $? -eq 2 ] || { cat log.txt; fail "a track that cannot be stored was not refused with status 2"; }
grep -q 'abc' log.txt || { cat log.txt; fail "the refused track is not named"; }
[ -e tagged ] && fail "a refused command converted"
"$cli" formats --lang 99999 > log.txt 2>&1
[ $? -eq 2 ] || { cat log.txt; fail "an unknown language was not refused with status 2"; }
grep -q '99999' log.txt || { cat log.txt; fail "the unknown language is not named"; }

# Names and tags holding terminal control characters are printed escaped.
esc=$'\e'
cp one.wav "esc${esc}]0;title"$'\a'"${esc}[2J.wav"
"$cli" convert -f 0/0 -o escaped --tag "title=${esc}[31mred" "esc${esc}]0;title"$'\a'"${esc}[2J.wav" missing$'\r'.wav \
    > log.txt 2>&1
"$cli" probe escaped/*.flac >> log.txt 2>&1
"$cli" convert -f 0/0 -o escaped --dry-run -y "esc${esc}]0;title"$'\a'"${esc}[2J.wav" >> log.txt 2>&1
grep -q $'[\x01-\x08\x0b-\x1f\x7f]' log.txt && { cat -v log.txt; fail "a control character reached the terminal"; }
grep -qF 'esc\x1B]0;title\x07\x1B[2J' log.txt || { cat log.txt; fail "the name is not shown escaped"; }
grep -qF 'missing\x0D.wav' log.txt || { cat log.txt; fail "the missing name is not shown escaped"; }
grep -qF '\x1B[31mred' log.txt || { cat log.txt; fail "the title tag is not shown escaped"; }

"$cli" convert -f 0/0 -o bad junk.mp3 one.wav > log.txt 2>&1 && fail "a failure exited 0"
grep -q "junk.mp3" log.txt || { cat log.txt; fail "the unreadable file is not named"; }
[ -s bad/one.flac ] || fail "the readable file was not converted"

# Names that are not UTF-8, as on old disks and archives: the file is found, the folder made and the
# output written under exactly the bytes given, and the terminal sees those bytes escaped, never raw.
latin=$'caf\xe9.wav'
folder=$'dir\xff'
cp one.wav "$latin"
"$cli" convert -f 0/0 -o "$folder" "$latin" > log.txt 2>&1 || { cat log.txt; fail "a non-UTF-8 name"; }
[ "$(ls -d dir*)" = "$folder" ] || fail "the output folder was made under another name: $(ls -d dir* | od -c)"
[ "$(ls "$folder")" = $'caf\xe9.flac' ] || fail "the output has another name: $(ls "$folder" | od -c)"
[ -s "$folder/"$'caf\xe9.flac' ] || fail "the output is empty"
grep -qF "1 of 1 file(s) converted into $work/dir\xff" log.txt || { cat log.txt; fail "summary of a non-UTF-8 name"; }
LC_ALL=C grep -q $'[\xe9\xff]' log.txt && fail "raw bytes of a name reached the terminal"
"$cli" probe "$latin" > log.txt 2>&1 || { cat log.txt; fail "probe of a non-UTF-8 name"; }
"$cli" convert -f 0/0 -o "$folder" $'gone\xe9.wav' > log.txt 2>&1 && fail "a missing file exited 0"
grep -qF 'gone\xe9.wav' log.txt || { cat log.txt; fail "the missing non-UTF-8 name is not shown"; }

# A stop ends with 128 + the signal's number, as a shell reports a process the signal ended.
for sig in INT:130 TERM:143; do
  rm -rf stopped log.txt
  "$cli" convert -v -f 5/0 -o stopped --trim 00:00:01-00:00:06 long.mp4 > log.txt 2>&1 &
  pid=$!
  # Interrupt only once the run reports progress: its handler is in place and a task is mid-way.
  deadline=$((SECONDS + 60))
  until grep -qE '^long: [0-9]{1,2}(\.[0-9]+)?%$' log.txt; do
    kill -0 $pid 2>/dev/null || { cat log.txt; fail "the run ended before it reported progress"; }
    [ $SECONDS -lt $deadline ] || { kill -KILL $pid; cat log.txt; fail "no progress within 60 s"; }
    sleep 0.05
  done
  kill -"${sig%:*}" $pid
  wait $pid
  rc=$?
  [ "$rc" -eq "${sig#*:}" ] || { cat log.txt; fail "SIG${sig%:*} ended with status $rc"; }
  # The status alone cannot tell a stopped run from one the signal killed.
  grep -q "Stopping" log.txt || { cat log.txt; fail "the signal did not reach the run's handler"; }
  [ -e stopped/long.mp4 ] && fail "a partial output was left behind"
  ls -A stopped | grep . && fail "a temporary file was left behind"
  [ -s long.mp4 ] || fail "the source was touched"
done
echo "command-line front end: all good"
