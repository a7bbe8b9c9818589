#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The command line on files and situations that used to damage a file or end in an empty success:
# sources without a stated length, a trim past the end, a disk with room for the sound but not its
# cover, and an interrupt while an earlier song and a link sit at the output names.
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share QT_QPA_PLATFORM=offscreen
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

# Written to a pipe, so the header cannot state the length.
ffmpeg -nostdin -v error -f lavfi -i sine=d=3 -f flac - > streamed.flac || fail "fixture"
"$cli" convert -f 4/2 -o lengthless streamed.flac > log.txt 2>&1 || { cat log.txt; fail "streamed FLAC"; }
d=$(duration lengthless/streamed.mp3)
awk -v d="$d" 'BEGIN { exit !(d > 2.9 && d < 3.1) }' || fail "streamed FLAC gave $d s"

ffmpeg -nostdin -v error -f lavfi -i sine=d=2 short.wav || fail "fixture"
"$cli" convert -f 4/2 -o late --trim 00:10:00-00:11:00 short.wav > log.txt 2>&1 && fail "a trim past the end exited 0"
grep -q "Nothing could be decoded" log.txt || { cat log.txt; fail "the empty conversion is not named"; }
[ -e late/short.mp3 ] && fail "an empty output was written"

# A song with a large cover, converted where a file may not grow past 150 KB: the sound fits, the
# cover does not. The earlier file of that name must stay as it was.
ffmpeg -nostdin -v error -f lavfi -i "nullsrc=s=300x300,geq=random(1)*255:128:128" -frames:v 1 cover.png ||
    fail "fixture"
ffmpeg -nostdin -v error -i short.wav -i cover.png -map 0 -map 1 -c:a flac -disposition:v attached_pic \
    -metadata title=Song covered.flac || fail "fixture"
mkdir full && echo "an earlier song" > full/covered.mp3
(trap '' XFSZ; ulimit -f 150; exec "$cli" convert -f 4/2 -o full covered.flac) > log.txt 2>&1 &&
    fail "a song whose cover did not fit exited 0"
grep -q "Failed to save tags" log.txt || { cat log.txt; fail "the tag failure is not reported"; }
[ "$(cat full/covered.mp3)" = "an earlier song" ] || fail "the earlier file was changed"
[ "$(ls -A full | wc -l)" = 1 ] || { ls -A full; fail "a temporary file was left behind"; }

# Stopped mid-run: nothing at the output names may change, not even through a link.
ffmpeg -nostdin -v error -f lavfi -i sine=d=180 -ac 2 long.wav || fail "fixture"
ffmpeg -nostdin -v error -f lavfi -i sine=d=1 -metadata title=Elsewhere -c:a libmp3lame elsewhere.mp3 ||
    fail "fixture"
mkdir stopped && cp elsewhere.mp3 stopped/long.mp3
cp long.wav long2.wav && ln -s "$work/elsewhere.mp3" stopped/long2.mp3
sum_before=$(md5sum elsewhere.mp3 stopped/long.mp3 | cut -d' ' -f1)
"$cli" convert -v -f 4/4 -j 2 -o stopped --tag title=New long.wav long2.wav > log.txt 2>&1 &
pid=$!
for _ in $(seq 600); do
    grep -qE '[1-9][0-9]?\.[0-9]+%' log.txt && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
done
grep -qE '[1-9][0-9]?\.[0-9]+%' log.txt || { cat log.txt; fail "no progress before the interrupt"; }
kill -TERM $pid
wait $pid
status=$?
[ $status -ne 0 ] || fail "an interrupted run exited 0"
[ "$(md5sum elsewhere.mp3 stopped/long.mp3 | cut -d' ' -f1)" = "$sum_before" ] ||
    fail "a stopped run changed a file it did not produce"
[ -L stopped/long2.mp3 ] || fail "the link at an output name was replaced"

# A name that fills most of the 255 bytes a name may have.
long_name=$(printf '歌%.0s' $(seq 80))
cp short.wav "$long_name.wav"
"$cli" convert -f 4/2 -o cjk "$long_name.wav" > log.txt 2>&1 || { cat log.txt; fail "a long name"; }
[ -s "cjk/$long_name.mp3" ] || fail "the long-named output is missing"
# An Opus file whose pages nearly all fail their checksums: FFmpeg decodes a few milliseconds of the
# four seconds its last page states. The output is kept, but the file is warned about and the
# status says the run did not give what was asked.
ffmpeg -nostdin -v error -f lavfi -i sine=d=4 -c:a libopus clean.opus || fail "fixture"
python3 -c '
import sys
data = bytearray(open(sys.argv[1], "rb").read())
for i in range(200, len(data), 600):
    data[i] ^= 0x10
open(sys.argv[2], "wb").write(data)' clean.opus damaged.opus || fail "fixture"
"$cli" convert -f 4/2 -o damaged damaged.opus clean.opus > log.txt 2>&1 && { cat log.txt; fail "a damaged file's short output exited 0"; }
grep -qE "warning: .*damaged\.opus: only 0\.0[0-9] s of 0:04 could be decoded" log.txt || { cat log.txt; fail "no warning on the damaged file"; }
grep -q "clean.opus: only" log.txt && { cat log.txt; fail "a whole file was warned about"; }
grep -q "2 of 2 file(s) converted, 1 with a warning" log.txt || { cat log.txt; fail "the summary hides the warning"; }
[ -s damaged/damaged.mp3 ] && [ -s damaged/clean.mp3 ] || fail "the outputs are missing"

# Kept dates: outputs take their sources' times to the nanosecond, also through the album pass's
# rewrite, and a run with --skip-existing counts them up to date; without, outputs are dated now.
mkdir dated
for n in 1 2; do
  ffmpeg -nostdin -v error -f lavfi -i sine=d=1 -metadata album=Dated -metadata title="t$n" "dated/$n.flac" || fail "fixture"
done
touch -d '2001-02-03 04:05:06.123456789' dated/1.flac
touch -d '2002-03-04 05:06:07.987654321' dated/2.flac
"$cli" convert -f 4/2 -o kept --keep-dates --replaygain album dated > log.txt 2>&1 || { cat log.txt; fail "--keep-dates"; }
for n in 1 2; do
  [ "$(stat -c %y "kept/$n.mp3")" = "$(stat -c %y "dated/$n.flac")" ] ||
    fail "kept/$n.mp3 is dated $(stat -c %y "kept/$n.mp3"), its source $(stat -c %y "dated/$n.flac")"
  ffprobe -v error -show_entries format_tags -of flat "kept/$n.mp3" | grep -qi replaygain_album_gain ||
    fail "kept/$n.mp3 has no album gain: the date is not from after the album pass"
done
"$cli" convert -f 4/2 -o kept --keep-dates --skip-existing dated > log.txt 2>&1 || { cat log.txt; fail "--keep-dates --skip-existing"; }
grep -q "0 of 2 file(s) converted, 2 skipped" log.txt || { cat log.txt; fail "outputs of their sources' time were not up to date"; }
"$cli" convert -f 4/2 -o now dated/1.flac > log.txt 2>&1 || { cat log.txt; fail "without --keep-dates"; }
[ "$(stat -c %Y now/1.mp3)" -gt "$(date -d '2020-01-01' +%s)" ] || fail "an output without --keep-dates kept its source's date"
echo "command-line faults: all good"
