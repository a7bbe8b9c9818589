#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keeping a converted copy of a library through the command line: companion files, a cover from the
# songs' pictures, playlists and lossy sources copied or left out; then the library changes and the
# copy is brought in step again. Nothing is written outside the output folder.
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share QT_QPA_PLATFORM=offscreen
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }
tone() { # FILE [ffmpeg output options]
  local out=$1
  shift
  mkdir -p "$(dirname "$out")"
  ffmpeg -nostdin -v error -f lavfi -i "sine=duration=1" "$@" "$out" || fail "fixture $out"
}
# The files below a folder, one a line, sorted.
files() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
# Every file of the work folder but the outputs, with its time: what a run must leave as it was.
outside() { (find . -path ./out -prune -o -path ./out2 -prune -o -path './.*' -prune -o -name log.txt -o -type f -printf '%p %T@\n' | LC_ALL=C sort); }
size() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1"; }

ffmpeg -nostdin -v error -f lavfi -i "color=c=blue:s=600x300" -frames:v 1 pic.png || fail "picture"
tone tmp/one.flac -metadata title=One -metadata artist=Ana
mkdir -p lib/A
ffmpeg -nostdin -v error -i tmp/one.flac -i pic.png -map 0:a -map 1 -c:a copy -c:v png -disposition:v attached_pic \
  lib/A/01.flac || fail "pictured song"
rm -rf tmp
tone lib/A/02.flac -metadata title=Two -metadata artist=Ana
echo booklet > lib/A/booklet.pdf
echo lyrics > lib/A/01.lrc
echo other > lib/A/notes.doc
tone lib/B/b.mp3 -c:a libmp3lame -b:a 320k
tone lib/B/c.m4a -c:a aac -b:a 64k
echo folder > lib/B/folder.jpg
echo log > lib/B/rip.log
touch log.txt
before=$(outside)

run() { "$cli" convert -f mp3 -o out --keep-tree --copy-extras --write-cover --cover-size 64 --lossy-source copy --playlist "$@" lib > log.txt 2>&1; }

run || { cat log.txt; fail "first run"; }
expected=$(printf '%s\n' A/01.mp3 A/02.mp3 A/01.lrc A/booklet.pdf A/cover.jpg A/A.m3u8 \
  B/b.mp3 B/c.m4a B/folder.jpg B/rip.log B/B.m3u8 | LC_ALL=C sort)
[ "$(files out)" = "$expected" ] || { cat log.txt; files out; fail "what the run wrote"; }
cmp -s lib/B/b.mp3 out/B/b.mp3 && cmp -s lib/B/c.m4a out/B/c.m4a || fail "lossy sources were not copied unchanged"
cmp -s lib/A/booklet.pdf out/A/booklet.pdf || fail "companion file"
grep -q "copied unchanged (lossy source): .*b.mp3" log.txt && grep -q "copied unchanged (lossy source): .*c.m4a" log.txt \
  || { cat log.txt; fail "lossy copies are not reported per file"; }
grep -q "4 of 4 file(s) converted (2 lossy copied unchanged)" log.txt || { cat log.txt; fail "summary"; }
[ "$(size out/A/cover.jpg)" = "64,32" ] || fail "the written cover is $(size out/A/cover.jpg), not 64x32"
[ "$(size out/A/01.mp3)" = "64,32" ] || fail "the embedded picture is $(size out/A/01.mp3), not 64x32"
[ "$(printf '#EXTM3U\n#EXTINF:1,Ana - One\n01.mp3\n#EXTINF:1,Ana - Two\n02.mp3')" = "$(cat out/A/A.m3u8)" ] \
  || { cat out/A/A.m3u8; fail "the folder's playlist"; }
grep -qx "b.mp3" out/B/B.m3u8 && grep -qx "c.m4a" out/B/B.m3u8 || { cat out/B/B.m3u8; fail "lossy copies in the playlist"; }
[ "$(outside)" = "$before" ] || { diff <(echo "$before") <(outside); fail "a file outside the output folder changed"; }

# Run again with nothing changed: everything is kept as it is.
stamps=$(cd out && find . -type f -printf '%p %T@\n' | LC_ALL=C sort)
run --skip-existing || { cat log.txt; fail "the run with nothing new"; }
[ "$stamps" = "$(cd out && find . -type f -printf '%p %T@\n' | LC_ALL=C sort)" ] || { cat log.txt; fail "an unchanged file was written again"; }
grep -q "copied\|written:" log.txt && { cat log.txt; fail "a kept file was reported as written"; }

# The library changes: a new song, a changed booklet; the playlist follows the songs.
tone lib/A/03.flac -metadata title=Three -metadata artist=Ana
sleep 1 # a booklet changed within the same second as its copy would count as up to date
echo "booklet, second edition" > lib/A/booklet.pdf
run --skip-existing || { cat log.txt; fail "the run after the change"; }
cmp -s lib/A/booklet.pdf out/A/booklet.pdf || fail "the changed booklet was not copied again"
grep -c "EXTINF" out/A/A.m3u8 | grep -qx 3 || { cat out/A/A.m3u8; fail "the playlist lacks the new song"; }
grep -q "copied: .*01.lrc" log.txt && { cat log.txt; fail "an unchanged companion file was copied again"; }

# --no-clobber keeps a companion file edited by hand.
echo "by hand" > out/A/01.lrc
echo "new lyrics" > lib/A/01.lrc
run --no-clobber || { cat log.txt; fail "the run with --no-clobber"; }
[ "$(cat out/A/01.lrc)" = "by hand" ] || fail "--no-clobber replaced a companion file"

# Lossy sources left out, one playlist for the run.
"$cli" convert -f mp3 -o out2 --keep-tree --lossy-source skip --playlist=run lib > log.txt 2>&1 || { cat log.txt; fail "skip run"; }
[ "$(files out2)" = "$(printf '%s\n' A/01.mp3 A/02.mp3 A/03.mp3 playlist.m3u8)" ] || { files out2; fail "--lossy-source skip"; }
grep -q "left out (lossy source, converting would lose more): .*b.mp3" log.txt || { cat log.txt; fail "left-out files are not reported"; }
grep -qx "A/03.mp3" out2/playlist.m3u8 || { cat out2/playlist.m3u8; fail "the run's playlist"; }

# A dry run names the copies and writes nothing.
"$cli" convert -f mp3 -o out3 --lossy-source copy --dry-run lib/B > log.txt 2>&1 || { cat log.txt; fail "dry run"; }
grep -q "copied unchanged (lossy source): .*c.m4a -> .*out3/c.m4a" log.txt || { cat log.txt; fail "dry run of a lossy copy"; }
[ -e out3 ] && [ -n "$(ls -A out3)" ] && fail "the dry run wrote files"

"$cli" convert --cover-size 5 lib > log.txt 2>&1; [ $? -eq 2 ] || fail "--cover-size 5 was taken"
"$cli" convert --lossy-source maybe lib > log.txt 2>&1; [ $? -eq 2 ] || fail "--lossy-source maybe was taken"
echo "cli extras: ok"
