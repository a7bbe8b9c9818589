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
ffmpeg -nostdin -v error -f lavfi -i sine=duration=30 "long.wav" || fail "fixture"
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

"$cli" convert -f 1/0 -o stopped --trim 00:00:05-00:00:25 long.wav > log.txt 2>&1 &
pid=$!
# A background job of a script starts with Ctrl+C ignored until the program installs its handler:
# interrupt only once the run has started, which the first status line shows.
for _ in $(seq 600); do grep -q 'Awaiting' log.txt && break; sleep 0.1; done
kill -INT $pid
wait $pid && fail "an interrupted run exited 0"
[ -e stopped/long.m4a ] && fail "a partial output was left behind"
ls stopped | grep -v '^$' && fail "a temporary file was left behind"
[ -s long.wav ] || fail "the source was touched"
echo "command-line front end: all good"
