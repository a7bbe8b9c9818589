#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A library kept in step with its converted copy through the command line, in a fresh home: the first
# run, an unchanged one that reads nothing, a dry run that touches nothing, a run after songs were
# touched, added and removed, another format, and a run killed half-way then finished.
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
files() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
stamps() { (cd "$1" && find . -type f -printf '%p %s %T@\n' | LC_ALL=C sort); }
record=out/.wavelorn-mirror.json

tone "lib/Artist/Album/1.flac" 1 -metadata title=One
tone "lib/Artist/Album/2.flac" 1 -metadata title=Two
tone "lib/Other/Single/3.flac" 1 -metadata title=Three

"$cli" convert -f 0/0 -o out --mirror lib > log.txt 2>&1 || { cat log.txt; fail "the first mirror run"; }
grep -q "3 of 3 file(s) converted" log.txt || { cat log.txt; fail "first run: not 3 converted"; }
expected=$(printf '%s\n' .wavelorn-mirror.json Artist/Album/1.flac Artist/Album/2.flac Other/Single/3.flac)
[ "$(files out)" = "$expected" ] || { files out; fail "first run: the tree"; }

# In step: nothing is read or written, the record included.
before=$(stamps out)
"$cli" convert -f 0/0 -o out --mirror lib > log.txt 2>&1 || { cat log.txt; fail "the unchanged run"; }
grep -q "mirror: 3 unchanged, 0 removed" log.txt || { cat log.txt; fail "unchanged run: summary"; }
grep -q "converted" log.txt && { cat log.txt; fail "unchanged run converted something"; }
[ "$(stamps out)" = "$before" ] || fail "the unchanged run wrote into the output folder"

# The library changes: one song edited, one removed with its folder, one added; the user keeps a file
# of their own in the copy.
touch -d "@$(( $(date +%s) + 60 ))" lib/Artist/Album/2.flac
rm -r lib/Other
tone "lib/Artist/Album/4.flac" 1 -metadata title=Four
echo "mine" > out/Artist/Album/mine.txt
echo "mine too" > out/Artist/Album/5.flac   # named like an output, but never written by the mirror

before=$(stamps out)
"$cli" convert -f 0/0 -o out --mirror --dry-run lib > plan.txt 2> log.txt || { cat log.txt; fail "the dry run"; }
expected=$(printf '%s\n' "convert: $work/lib/Artist/Album/2.flac -> $work/out/Artist/Album/2.flac" \
  "convert: $work/lib/Artist/Album/4.flac -> $work/out/Artist/Album/4.flac" "unchanged: 1 file(s)" \
  "remove: $work/out/Other/Single/3.flac")
[ "$(cat plan.txt)" = "$expected" ] || { cat plan.txt log.txt; fail "the dry run's lists"; }
[ "$(stamps out)" = "$before" ] || fail "the dry run touched the output folder"
[ -e "$XDG_DATA_HOME/Trash" ] && fail "the dry run used the trash"

"$cli" convert -f 0/0 -o out --mirror lib > log.txt 2>&1 || { cat log.txt; fail "the second run"; }
grep -q "2 of 2 file(s) converted" log.txt || { cat log.txt; fail "second run: not exactly two converted"; }
grep -q "mirror: 1 unchanged, 1 removed (moved to the trash)" log.txt || { cat log.txt; fail "second run: summary"; }
expected=$(printf '%s\n' .wavelorn-mirror.json Artist/Album/1.flac Artist/Album/2.flac Artist/Album/4.flac \
  Artist/Album/5.flac Artist/Album/mine.txt)
[ "$(files out)" = "$expected" ] || { files out; fail "second run: the copy"; }
[ -d out/Other ] && fail "the folder the removal emptied is still there"
[ -s "$XDG_DATA_HOME/Trash/files/3.flac" ] || { find "$XDG_DATA_HOME"; fail "the removed output is not in the trash"; }
[ -s "$XDG_DATA_HOME/Trash/info/3.flac.trashinfo" ] || fail "the trash has no record of where it came from"

# Another format: every song converted again, and the old outputs deleted, the user's files kept.
"$cli" convert -f 4/1 -o out --mirror --delete lib > log.txt 2>&1 || { cat log.txt; fail "the run in another format"; }
grep -q "3 of 3 file(s) converted" log.txt || { cat log.txt; fail "another format: not all converted"; }
grep -q "mirror: 0 unchanged, 3 removed (deleted)" log.txt || { cat log.txt; fail "another format: summary"; }
expected=$(printf '%s\n' .wavelorn-mirror.json Artist/Album/1.mp3 Artist/Album/2.mp3 Artist/Album/4.mp3 \
  Artist/Album/5.flac Artist/Album/mine.txt)
[ "$(files out)" = "$expected" ] || { files out; fail "another format: the copy"; }
[ -e "$XDG_DATA_HOME/Trash/files/1.flac" ] && fail "--delete used the trash"

"$cli" convert -f 0/0 -o out --delete lib > log.txt 2>&1 && fail "--delete without --mirror was taken"
"$cli" convert -f 0/0 -o out --mirror --join lib > log.txt 2>&1 && fail "--mirror --join was taken"

# Killed half-way, while it writes a file: the next run converts only what is missing, trusts the
# record, and removes nothing it should keep.
for n in 1 2 3 4 5 6 7 8; do tone "long/song $n.wav" 20; done
"$cli" convert -f 4/1 -o killed -j 1 --mirror long > log.txt 2>&1 &
pid=$!
deadline=$((SECONDS + 120))
until grep -q '"output"' killed/.wavelorn-mirror.json 2>/dev/null && [ -n "$(find killed -name '.wl-*.part' 2>/dev/null)" ]; do
  kill -0 $pid 2>/dev/null || { cat log.txt; fail "the run ended before its record was written"; }
  [ $SECONDS -lt $deadline ] || { kill -KILL $pid; fail "no record within 120 s"; }
  sleep 0.05
done
kill -KILL $pid
wait $pid 2>/dev/null
done_before=$(find killed -name '*.mp3' | wc -l)
[ "$done_before" -lt 8 ] || fail "the run finished before it was killed; nothing was tested"
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' killed/.wavelorn-mirror.json || fail "the killed run's record is damaged"
"$cli" convert -f 4/1 -o killed -j 1 --mirror long > log.txt 2>&1 || { cat log.txt; fail "the run after the kill"; }
converted=$(sed -n 's/^\([0-9][0-9]*\) of [0-9]* file(s) converted.*/\1/p' log.txt)
[ "$converted" = "$((8 - done_before))" ] || { cat log.txt; fail "the run after the kill converted more than was missing"; }
grep -q "mirror: [0-9]* unchanged, 0 removed" log.txt || { cat log.txt; fail "the run after the kill removed something"; }
[ -z "$(find killed -name '.wl-*')" ] || fail "the killed run's part file is still there"
[ "$(find killed -name '*.mp3' | wc -l)" = 8 ] || fail "an output is missing after the second run"
"$cli" convert -f 4/1 -o killed -j 1 --mirror long > log.txt 2>&1 || { cat log.txt; fail "the run after that"; }
grep -q "mirror: 8 unchanged, 0 removed" log.txt || { cat log.txt; fail "the record after the kill is not whole"; }
# Playlists and companion files cover the whole folder, also the songs a later run leaves unread; a
# companion file's copy goes when it does.
tone "plib/Album/1.flac" 1 -metadata title=One -metadata artist=A
tone "plib/Album/2.flac" 1 -metadata title=Two -metadata artist=A
tone "plib/Album/10.flac" 1 -metadata title=Ten -metadata artist=A
echo "liner notes" > plib/Album/notes.txt
"$cli" convert -f 0/0 -o pout --mirror --playlist --copy-extras plib > log.txt 2>&1 || { cat log.txt; fail "the playlist run"; }
[ -f pout/Album/notes.txt ] || { cat log.txt; fail "the companion file was not copied"; }
touch -d "@$(( $(date +%s) + 60 ))" plib/Album/2.flac
rm plib/Album/notes.txt
echo "lyrics" > plib/Album/2.lrc
"$cli" convert -f 0/0 -o pout --mirror --playlist --copy-extras plib > log.txt 2>&1 || { cat log.txt; fail "the second playlist run"; }
grep -q "1 of 1 file(s) converted" log.txt || { cat log.txt; fail "second playlist run: not one converted"; }
[ "$(grep -v '^#' pout/Album/Album.m3u8)" = "$(printf '%s\n' 1.flac 2.flac 10.flac)" ] || { cat pout/Album/Album.m3u8; fail "the playlist lost the songs left unread"; }
grep -q '^#EXTINF:1,A - One$' pout/Album/Album.m3u8 || { cat pout/Album/Album.m3u8; fail "an unread song's playlist line"; }
[ -f pout/Album/2.lrc ] || { cat log.txt; fail "the new companion file was not copied"; }
[ -e pout/Album/notes.txt ] && { cat log.txt; fail "the copy of a removed companion file stayed"; }
echo "mirror: all good"
