#!/usr/bin/env bash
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
ffprobe -v error -show_entries format_tags=title -of csv=p=0 out/one.flac | grep -q 'Título' || fail "tag not written"
grep -q "2 of 2 file(s) converted" log.txt || { cat log.txt; fail "summary"; }

"$cli" convert -f 0/0 -o joined --join one.wav "two, it's [b].wav" > log.txt 2>&1 || { cat log.txt; fail "join"; }
d=$(duration "joined/All Media Joined in One.flac")
awk -v d="$d" 'BEGIN { exit !(d > 2.95 && d < 3.05) }' || fail "joined length $d"

"$cli" convert -f 0/0 -o bad junk.mp3 one.wav > log.txt 2>&1 && fail "a failure exited 0"
grep -q "junk.mp3" log.txt || { cat log.txt; fail "the unreadable file is not named"; }
[ -s bad/one.flac ] || fail "the readable file was not converted"

"$cli" convert -f 5/0 -o stopped --trim 00:00:01-00:00:06 long.mp4 > log.txt 2>&1 &
pid=$!
# Interrupt only once the run reports progress: its handler is in place and a task is mid-way.
deadline=$((SECONDS + 60))
until grep -qE '^long: [0-9]{1,2}(\.[0-9]+)?%$' log.txt; do
  kill -0 $pid 2>/dev/null || { cat log.txt; fail "the run ended before it reported progress"; }
  [ $SECONDS -lt $deadline ] || { kill -KILL $pid; cat log.txt; fail "no progress within 60 s"; }
  sleep 0.05
done
kill -INT $pid
wait $pid
status=$?
[ $status -ne 0 ] || { cat log.txt; fail "an interrupted run exited 0"; }
# The status alone (130) cannot tell a stopped run from one the signal killed.
grep -q "Stopping" log.txt || { cat log.txt; fail "the interrupt did not reach the run's handler"; }
[ -e stopped/long.mp4 ] && fail "a partial output was left behind"
ls -A stopped | grep . && fail "a temporary file was left behind"
[ -s long.mp4 ] || fail "the source was touched"
echo "command-line front end: all good"
