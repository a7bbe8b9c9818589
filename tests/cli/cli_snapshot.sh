#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One picture through the snapshot path: the frame at the asked time, in the asked format, and the
# failures a script must be able to tell from a success.
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share QT_QPA_PLATFORM=offscreen
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }
# The red, green and blue of a picture's top left pixel.
first_pixel() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgb24 -frames:v 1 - | head -c 3 | od -An -tu1; }
codec_and_size() { ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$1"; }

# One second of red, then one of blue, with a single key frame: a picture of the blue second is
# reached only by decoding on from the key frame after the seek.
ffmpeg -nostdin -v error -f lavfi \
    -i "color=c=red:s=64x48:d=1:r=25[a];color=c=blue:s=64x48:d=1:r=25[b];[a][b]concat=n=2:v=1:a=0" \
    -c:v libx264 -x264-params keyint=100:scenecut=0 -pix_fmt yuv420p clip.mp4 || fail "fixture"

"$cli" snapshot clip.mp4 00:00:01.500 blue.jpg > log.txt 2>&1 || { cat log.txt; fail "the JPEG snapshot"; }
[ "$(codec_and_size blue.jpg)" = "mjpeg,64,48" ] || fail "blue.jpg is $(codec_and_size blue.jpg)"
read -r r g b <<< "$(first_pixel blue.jpg)"
[ "$b" -gt 200 ] && [ "$r" -lt 50 ] || fail "the picture at 1.5 s is $r $g $b, not blue"

"$cli" snapshot clip.mp4 00:00:00.500 red.BMP > log.txt 2>&1 || { cat log.txt; fail "the BMP snapshot"; }
[ "$(codec_and_size red.BMP)" = "bmp,64,48" ] || fail "red.BMP is $(codec_and_size red.BMP)"
read -r r g b <<< "$(first_pixel red.BMP)"
[ "$r" -gt 200 ] && [ "$b" -lt 50 ] || fail "the picture at 0.5 s is $r $g $b, not red"

# An earlier file of that name is replaced.
echo "not a picture" > again.jpg
"$cli" snapshot clip.mp4 00:00:00 again.jpg > log.txt 2>&1 || { cat log.txt; fail "replacing a file"; }
[ "$(codec_and_size again.jpg)" = "mjpeg,64,48" ] || fail "the earlier file was not replaced"

"$cli" snapshot clip.mp4 00:00:05 late.jpg > log.txt 2>&1
[ $? -eq 1 ] || fail "a time past the end did not exit 1"
grep -q "clip.mp4.*past the end" log.txt || { cat log.txt; fail "a time past the end is not named"; }
[ -e late.jpg ] && fail "a time past the end wrote a file"

"$cli" snapshot missing.mp4 00:00:00 none.jpg > log.txt 2>&1
[ $? -eq 1 ] || fail "a missing file did not exit 1"
grep -q "missing.mp4" log.txt || { cat log.txt; fail "the missing file is not named"; }

"$cli" snapshot clip.mp4 00:00:00 nofolder/out.jpg > log.txt 2>&1
[ $? -eq 1 ] || fail "an unwritable output did not exit 1"
grep -q "nofolder/out.jpg" log.txt || { cat log.txt; fail "the unwritable output is not named"; }

"$cli" snapshot clip.mp4 00:00:00 out.png > log.txt 2>&1
[ $? -eq 2 ] || fail "an unknown picture format was not refused as a usage error"
"$cli" snapshot clip.mp4 1.5 out.jpg > log.txt 2>&1
[ $? -eq 2 ] || fail "a time that is no time text was not refused as a usage error"
exit 0
