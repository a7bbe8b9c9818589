#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A music library through the command line, in a fresh home: folders walked to the bottom, the tree
# kept, names from tags, incremental runs, and a run killed half-way then finished.
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share QT_QPA_PLATFORM=offscreen
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }
tone() { # FILE SECONDS [ffmpeg output options]
  local out=$1 seconds=$2
  shift 2
  mkdir -p "$(dirname "$out")"
  ffmpeg -nostdin -v error -f lavfi -i "sine=duration=$seconds" "$@" "$out" || fail "fixture $out"
}
tagged() { # FILE TITLE ARTIST ALBUM TRACK [more options]
  local out=$1 title=$2 artist=$3 album=$4 track=$5
  shift 5
  tone "$out" 1 -metadata title="$title" -metadata artist="$artist" -metadata album="$album" -metadata track="$track" "$@"
}
# The files below a folder, one a line, sorted, hidden ones included.
files() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
title() { ffprobe -v error -show_entries format_tags=title -of csv=p=0 "$1"; }
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

tagged "lib/Artist A/Album 1/01.flac" "First" "Artist A" "Album 1" 1
tagged "lib/Artist A/Album 1/02.flac" "AC/DC: Live?" "Guest" "Album 1" 2 -metadata album_artist="Artist A"
tone "lib/Artist B/track 10.wav" 1
tone "lib/Artist B/track 2.wav" 1
tagged "lib/Artist B/Live/Disc 1/a.flac" ".." "" "" 3
echo notes > lib/notes.txt
echo picture > "lib/Artist A/Album 1/cover.jpg"
ln -s .. "lib/Artist B/Live/back up"      # a loop
ln -s "../Artist A" "lib/Artist B/alias"  # a second way into a folder already added
unreadable=0
if [ "$(id -u)" -ne 0 ]; then             # root reads every folder
  tone lib/closed/in.flac 1
  chmod 000 lib/closed
  unreadable=1
fi

# The tree kept, the names from tags.
"$cli" convert -f 0/0 -o out --keep-tree --name-pattern "{track:02} - {title}" lib > log.txt 2>&1 \
  || { cat log.txt; fail "library conversion"; }
expected=$(printf '%s\n' "Artist A/Album 1/01 - First.flac" "Artist A/Album 1/02 - AC-DC_ Live_.flac" \
  "Artist B/Live/Disc 1/03 - a.flac" "Artist B/track 10.flac" "Artist B/track 2.flac" | LC_ALL=C sort)
[ "$(files out)" = "$expected" ] || { cat log.txt; files out; fail "the kept tree"; }
grep -q "5 of 5 file(s) converted" log.txt || { cat log.txt; fail "summary"; }
grep -q "2 other file(s) in the folders skipped" log.txt || { cat log.txt; fail "skipped files not counted"; }
[ "$(title "out/Artist A/Album 1/01 - First.flac")" = "First" ] || fail "the title tag was not carried"
if [ $unreadable -eq 1 ]; then
  grep -q "cannot read the folder .*closed" log.txt || { cat log.txt; fail "the unreadable folder is not named"; }
fi

# Folders from tags alone: the album artist before the artist, words for the missing tags.
"$cli" convert -f 0/0 -o out2 --name-pattern "{albumartist}/{album}/{track:02} - {title}" lib > log.txt 2>&1 \
  || { cat log.txt; fail "pattern conversion"; }
expected=$(printf '%s\n' "Artist A/Album 1/01 - First.flac" "Artist A/Album 1/02 - AC-DC_ Live_.flac" \
  "Unknown Artist/Unknown Album/03 - a.flac" "Unknown Artist/Unknown Album/track 10.flac" \
  "Unknown Artist/Unknown Album/track 2.flac" | LC_ALL=C sort)
[ "$(files out2)" = "$expected" ] || { cat log.txt; files out2; fail "the pattern's folders"; }

# Running again converts nothing; touching one source and adding one converts exactly those two.
stamp() { stat -c %Y.%y "out/$1"; }
kept=$(stamp "Artist A/Album 1/02 - AC-DC_ Live_.flac")
"$cli" convert -f 0/0 -o out --keep-tree --name-pattern "{track:02} - {title}" --skip-existing lib > log.txt 2>&1 \
  || { cat log.txt; fail "an up-to-date run did not exit 0"; }
grep -q "0 of 5 file(s) converted, 5 skipped" log.txt || { cat log.txt; fail "an up-to-date run converted"; }
touch "lib/Artist A/Album 1/01.flac"
tone "lib/Artist B/track 3.wav" 1
"$cli" convert -f 0/0 -o out --keep-tree --name-pattern "{track:02} - {title}" --skip-existing lib > log.txt 2>&1 \
  || { cat log.txt; fail "the incremental run did not exit 0"; }
grep -q "2 of 6 file(s) converted, 4 skipped" log.txt || { cat log.txt; fail "not exactly two converted"; }
grep -q "^01: 100%" log.txt || { cat log.txt; fail "the touched source was not converted"; }
[ -s "out/Artist B/track 3.flac" ] || fail "the new source was not converted"
[ "$(stamp "Artist A/Album 1/02 - AC-DC_ Live_.flac")" = "$kept" ] || fail "an up-to-date output was written again"

# An output folder inside the library never sends its outputs back in as sources.
for expected in "6 of 6 file(s) converted" "0 of 6 file(s) converted, 6 skipped"; do
  "$cli" convert -f 0/0 -o lib/converted --skip-existing lib > log.txt 2>&1 || { cat log.txt; fail "into the library"; }
  grep -q "$expected" log.txt || { cat log.txt; fail "converting into the library: not \"$expected\""; }
done

# Killed half-way, while it writes a file: every output that is there is whole, running again
# finishes the job, and it removes the hidden files the killed run left, nothing else.
for n in 1 2 3 4 5 6 7 8; do tone "long/song $n.wav" 20; done
"$cli" convert -f 4/1 -o killed -j 1 --skip-existing long > log.txt 2>&1 &
pid=$!
deadline=$((SECONDS + 120))
until [ -n "$(find killed -name '*.mp3' 2>/dev/null)" ] && [ -n "$(find killed -name '.wl-*.part' 2>/dev/null)" ]; do
  kill -0 $pid 2>/dev/null || { cat log.txt; fail "the run ended before its first output"; }
  [ $SECONDS -lt $deadline ] || { kill -KILL $pid; fail "no output within 120 s"; }
  sleep 0.05
done
kill -KILL $pid
wait $pid 2>/dev/null
done_before=$(find killed -name '*.mp3' | wc -l)
[ "$done_before" -lt 8 ] || fail "the run finished before it was killed; nothing was tested"
for f in killed/*.mp3; do
  awk -v d="$(duration "$f")" 'BEGIN { exit !(d > 19.9 && d < 20.2) }' || fail "$f is damaged ($(duration "$f") s)"
done
left=$(find killed -name '.wl-*.part')
[ -n "$left" ] || fail "the killed run left no part file; nothing was tested"
# What a run killed in its album pass leaves: a whole song's copy, which nobody holds any more.
cp "$(find killed -name '*.mp3' | head -n 1)" killed/.wl-Gn8q2Z.gain
# A run still writing holds its file (here this shell holds it); other programs' files only look alike.
exec 9> killed/.wl-Held01.part
flock -n 9 || fail "cannot lock a file"
for f in .wl-notes.txt ".song 1.mp3.Ab12Cd" .wl-abc.part wl-abcdef.part; do echo mine > "killed/$f"; done
sums_before=$(cd killed && md5sum -- *.mp3 .wl-notes.txt ".song 1.mp3.Ab12Cd" .wl-abc.part wl-abcdef.part)
"$cli" convert -f 4/1 -o killed -j 1 --skip-existing long > log.txt 2>&1 || { cat log.txt; fail "the run after the kill"; }
[ -z "$(find killed -regex '.*/\.wl-[A-Za-z0-9]\{6\}\.\(part\|gain\)' ! -name .wl-Held01.part)" ] ||
  fail "the run after the kill left what the killed run left: $(ls -A killed)"
[ -e killed/.wl-Held01.part ] || fail "the file a running process holds was removed"
exec 9>&-
(cd killed && echo "$sums_before" | md5sum --quiet -c -) || fail "the run after the kill changed what it did not leave"
grep -q "$((8 - done_before)) of 8 file(s) converted, $done_before skipped" log.txt \
  || { cat log.txt; fail "the run after the kill did not finish exactly the rest"; }
for n in 1 2 3 4 5 6 7 8; do
  f="killed/song $n.mp3"
  awk -v d="$(duration "$f")" 'BEGIN { exit !(d > 19.9 && d < 20.2) }' || fail "$f is missing or damaged"
done
# A run with every output up to date writes nothing, and still removes what a killed run left.
cp "killed/song 1.mp3" killed/.wl-a1B2c3.gain
"$cli" convert -f 4/1 -o killed -j 1 --skip-existing long > log.txt 2>&1 || { cat log.txt; fail "the run of skipped files"; }
grep -q "0 of 8 file(s) converted, 8 skipped" log.txt || { cat log.txt; fail "the files were not all up to date"; }
[ -e killed/.wl-a1B2c3.gain ] && fail "a run of skipped files left the album copy of a killed run"
echo "music library: all good"
