#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a folder brings in through the command line: every kind of file the program writes, names
# that are not UTF-8, and names as long as the file system allows.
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
# The files below a folder, one a line, sorted, hidden ones included.
files() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
tag() { ffprobe -v error -show_entries "format_tags=$2" -of csv=p=0 "$1"; }

# Kinds a folder used to leave out without a word.
tone kinds/a.opus -c:a libopus
tone kinds/b.oga -c:a libvorbis -f ogg
tone kinds/c.aiff
tone kinds/d.webm -c:a libopus
tone kinds/e.wv
tone kinds/f.mka
tone kinds/g.ogg -c:a libvorbis
echo notes > kinds/notes.txt
"$cli" convert -f 0/0 -o out kinds > log.txt 2>&1 || { cat log.txt; fail "the folder of every kind"; }
grep -q "7 of 7 file(s) converted" log.txt || { cat log.txt; fail "not every kind was added"; }
grep -q "1 other file(s) in the folders skipped (not media)" log.txt || { cat log.txt; fail "the note was not counted"; }

# Names in Latin-1 inside a folder are added and keep their bytes, as they do when given one by one.
latin=$'caf\xe9' bjork=$'Bj\xf6rk - J\xf3ga'
tone "latin/$latin.wav" -metadata album=A
tone "latin/$bjork.mp3" -metadata album=A
"$cli" convert -f 0/0 -o latin-out --replaygain album latin > log.txt 2>&1 \
  || { cat log.txt; fail "a folder of Latin-1 names"; }
grep -q "2 of 2 file(s) converted" log.txt || { cat log.txt; fail "Latin-1 names were skipped"; }
[ "$(files latin-out)" = "$(printf '%s\n' "$bjork.flac" "$latin.flac" | LC_ALL=C sort)" ] \
  || { cat log.txt; files latin-out | od -c | head; fail "the outputs do not keep the names' bytes"; }
[ -n "$(tag "latin-out/$latin.flac" REPLAYGAIN_ALBUM_GAIN)" ] || { cat log.txt; fail "no album gain in a Latin-1 name"; }

# A source name of 255 bytes, converted to a longer extension under the default naming: the output is
# cut between characters, and the album gain's rewriting finds room for its own hidden copy.
long=$(printf 'a%.0s' $(seq 249))$'\xc3\xa9'   # 251 bytes: with ".flac", the "é" is cut whole
[ "$(printf '%s' "$long.wav" | wc -c)" -eq 255 ] || fail "the fixture's name is not 255 bytes"
tone "long/$long.wav" -metadata album=A
tone "long/short.wav" -metadata album=A
"$cli" convert -f 0/0 -o long-out --replaygain album long > log.txt 2>&1 || { cat log.txt; fail "a 255-byte name"; }
grep -q "2 of 2 file(s) converted" log.txt || { cat log.txt; fail "the long name did not convert"; }
expected=$(printf 'a%.0s' $(seq 249)).flac
[ "$(files long-out)" = "$(printf '%s\n' "$expected" short.flac | LC_ALL=C sort)" ] \
  || { cat log.txt; files long-out; fail "the long output is not cut before the split character"; }
[ -n "$(tag "long-out/$expected" REPLAYGAIN_ALBUM_GAIN)" ] || { cat log.txt; fail "no album gain in the long name"; }
echo "names: all good"
