#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Album images with cue sheets through the command line, in a fresh home: the tracks listed, probed
# and converted, their outputs laid end to end equal to the image sample for sample, sheets in
# legacy text over two images, refusals, and the images converted whole when asked.
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share QT_QPA_PLATFORM=offscreen
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }
# The decoded samples of the files, one after another.
pcm() { for f in "$@"; do ffmpeg -nostdin -v error -i "$f" -f s16le -ac 2 -ar 44100 - || fail "decoding $f"; done; }
files() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# Three tones, one a track, so that a boundary in the wrong place shows; lengths that are no whole
# number of packets.
mkdir -p lib/Band/Album
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=1.1" -f lavfi -i "sine=frequency=660:duration=1.3" \
  -f lavfi -i "sine=frequency=880:duration=0.7" -filter_complex "[0][1][2]concat=n=3:v=0:a=1,aformat=channel_layouts=stereo" \
  -ar 44100 -sample_fmt s16 lib/Band/Album/album.flac || fail "fixture image"
cat > lib/Band/Album/album.cue <<'CUE'
REM GENRE Rock
REM DATE 2001
PERFORMER "The Band"
TITLE "Tones"
FILE "album.flac" WAVE
  TRACK 01 AUDIO
    TITLE "Low"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Middle"
    INDEX 00 00:01:05
    INDEX 01 00:01:08
  TRACK 03 AUDIO
    TITLE "High"
    PERFORMER "Guest"
    INDEX 00 00:02:20
    INDEX 01 00:02:30
CUE

# The listing: one task per track, named from the sheet.
"$cli" convert --dry-run -f flac -o out lib/Band/Album/album.cue > plan.txt 2> log.txt || { cat log.txt; fail "dry run"; }
[ "$(grep -c '  output: ' plan.txt)" = 3 ] || { cat plan.txt; fail "the dry run lists no three tracks"; }
grep -q "02 - Middle.flac" plan.txt || { cat plan.txt; fail "track names"; }

# The spans: 1:08 is 1 s + 8/75 s = 49812 samples at 44100 Hz.
"$cli" probe lib/Band/Album/album.cue > probe.txt || fail "probe"
grep -q "02  0:01.107-0:02.400  Middle" probe.txt || { cat probe.txt; fail "probe spans"; }
"$cli" probe --json lib/Band/Album/album.cue > probe.json || fail "probe --json"
python3 - probe.json <<'PY' || fail "probe --json tracks"
import json, sys
tracks = json.load(open(sys.argv[1]))[0]["tracks"]
assert [t["startSample"] for t in tracks] == [0, 48804, 105840], tracks
assert tracks[2]["artist"] == "Guest" and tracks[1]["title"] == "Middle", tracks
PY

# The folder holds the sheet and its image: three tracks, the image not a fourth time.
for format in flac wav; do
  "$cli" convert -f $format -o "out-$format" --keep-tree --name-pattern "{track:02} {title}" lib > log.txt 2>&1 \
    || { cat log.txt; fail "converting the tracks to $format"; }
  expected=$(printf '%s\n' "Band/Album/01 Low.$format" "Band/Album/02 Middle.$format" "Band/Album/03 High.$format")
  [ "$(files "out-$format")" = "$expected" ] || { cat log.txt; files "out-$format"; fail "outputs as $format"; }
  pcm "out-$format/Band/Album/"*".$format" > tracks.raw
  pcm lib/Band/Album/album.flac > image.raw
  cmp tracks.raw image.raw || fail "the $format tracks laid end to end differ from the image"
done
# A wrong boundary would move samples between the tracks even when the whole matches.
[ "$(pcm "out-wav/Band/Album/02 Middle.wav" | wc -c)" = $(((105840 - 48804) * 4)) ] || fail "track 2's length"
tags=$(ffprobe -v error -show_entries format_tags -of default=nw=1 "out-flac/Band/Album/03 High.flac")
for tag in "TAG:TITLE=High" "TAG:ARTIST=Guest" "TAG:ALBUM=Tones" "TAG:album_artist=The Band" "TAG:GENRE=Rock"; do
  grep -qi "^$tag\$" <<< "$tags" || { echo "$tags"; fail "tag $tag"; }
done

# A sheet in the image's own tags divides it too; the tracks do not carry it on.
mkdir inside
sheet=$(printf 'FILE "x.wav" WAVE\nTRACK 01 AUDIO\nTITLE "One"\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE "Two"\nINDEX 01 00:01:30\n')
ffmpeg -nostdin -v error -i lib/Band/Album/album.flac -metadata CUESHEET="$sheet" inside/image.flac || fail "fixture inside"
"$cli" convert -f flac -o out-inside inside > log.txt 2>&1 || { cat log.txt; fail "a sheet inside the image"; }
[ "$(files out-inside)" = "$(printf '%s\n' "01 - One.flac" "02 - Two.flac")" ] || { files out-inside; fail "tracks of an inside sheet"; }
ffprobe -v error -show_entries format_tags -of default=nw=1 "out-inside/02 - Two.flac" | grep -qi cuesheet \
  && fail "a track carries the image's sheet"

# Two images, a sheet in Windows-1252 written for ".wav" beside ".flac".
mkdir two
ffmpeg -nostdin -v error -i lib/Band/Album/album.flac -t 1.5 two/a.flac || fail "fixture a"
ffmpeg -nostdin -v error -i lib/Band/Album/album.flac -ss 1.5 two/b.flac || fail "fixture b"
printf 'TITLE "Caf\xe9"\r\nFILE "a.wav" WAVE\r\nTRACK 01 AUDIO\r\nTITLE "Un caf\xe9"\r\nINDEX 01 00:00:00\r\n' > two/disc.cue
printf 'TRACK 02 AUDIO\r\nTITLE "\x93Deux\x94"\r\nINDEX 01 00:00:40\r\nFILE "b.wav" WAVE\r\nTRACK 03 AUDIO\r\nINDEX 01 00:00:00\r\n' >> two/disc.cue
"$cli" convert -f wav -o out-two two > log.txt 2>&1 || { cat log.txt; fail "two images"; }
expected=$(printf '%s\n' "01 - Un café.wav" "02 - “Deux”.wav" "03 - Track 03.wav")
[ "$(files out-two)" = "$expected" ] || { cat log.txt; files out-two; fail "two images' tracks"; }
pcm out-two/01*.wav out-two/02*.wav out-two/03*.wav > tracks.raw
pcm two/a.flac two/b.flac > image.raw
cmp tracks.raw image.raw || fail "the tracks of two images differ from them"

# Refusals name the sheet and the reason; nothing is converted from them.
mkdir bad
printf 'FILE "../lib/Band/Album/album.flac" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n' > bad/away.cue
printf 'FILE "x.flac" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:0x:00\n' > bad/broken.cue
"$cli" convert -f wav -o out-bad bad/away.cue bad/broken.cue > log.txt 2>&1 && fail "refused sheets converted"
grep -q "away.cue: .*leaves the sheet's folder" log.txt || { cat log.txt; fail "a path out of the folder"; }
grep -q "broken.cue: line 3: INDEX needs" log.txt || { cat log.txt; fail "the malformed line"; }

# Off: the image converts whole, and the sheet is no media.
"$cli" convert --cue off -f wav -o out-whole lib > log.txt 2>&1 || { cat log.txt; fail "--cue off"; }
[ "$(files out-whole)" = "album.wav" ] || { cat log.txt; files out-whole; fail "the whole image"; }
grep -q "1 other file(s) in the folders skipped" log.txt || { cat log.txt; fail "the sheet counted as no media"; }
"$cli" convert --cue maybe lib > /dev/null 2>&1; [ $? -eq 2 ] || fail "--cue maybe is no usage error"
echo OK
