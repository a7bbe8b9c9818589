#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a scratch root as a package build does (DESTDIR), moves the installed tree
# elsewhere and runs it from outside the build tree: the command line lists the catalogue it finds
# under share/wavelorn, and the program starts and closes cleanly.
#   install_smoke.sh BUILD_DIR PREFIX BINDIR DATADIR ONLINE   (BINDIR and DATADIR relative to PREFIX;
#   ONLINE is 1 when the online features are built)
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

DESTDIR=$work/root cmake --install "$build" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install $build"; }
# Nothing may depend on the place the tree was installed into.
mv "$work/root$prefix" "$work/moved"
bin=$work/moved/$3
data=$work/moved/$4/wavelorn
share=$work/moved/$4

for f in "$bin/wavelorn" "$bin/wavelorn-cli" "$data/languages/transl.dat" "$data/languages/resource0.dat" \
  "$data/mp3-converter-profiles/profiles0.dat" "$data/mp3-converter-profiles/formats0.dat" \
  "$data/mp3-converter-profiles/Icons/mp3.png" "$share/applications/io.github.wavelorn.wavelorn.desktop" \
  "$share/icons/hicolor/scalable/apps/wavelorn.svg" "$share/metainfo/io.github.wavelorn.wavelorn.metainfo.xml" \
  "$data/skin-wavelorn/skin.ini" "$data/skin-wavelorn/wavelorn.qss" "$data/skin-wavelorn/sm_add_files.png" \
  "$data/skin-wavelorn/sm_add_files@2x.png" "$data/skin-wavelorn/profilescombo.bmp" \
  "$data/skin-wavelorn/gettingstarted0.bmp" "$data/skin-wavelorn/gettingstarted2@2x.png"; do
  [ -f "$f" ] || fail "not installed: ${f#"$work/moved/"}"
done
# The update signing key serves the update check alone.
if [ "${5:-1}" = 1 ]; then
  [ -f "$data/keys/update-signing.pem" ] || fail "not installed: the update signing key"
else
  [ ! -e "$data/keys" ] || fail "the update signing key was installed without the update check"
fi
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$share/icons/hicolor/${size}x${size}/apps/wavelorn.png" ] || fail "not installed: the ${size}x${size} icon"
done
# The menu entry and the software centre's description are checked by the tools that read them.
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$share/applications/io.github.wavelorn.wavelorn.desktop" || fail "the installed menu entry is not valid"
fi
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "$share/metainfo/io.github.wavelorn.wavelorn.metainfo.xml" > "$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "the installed metainfo file is not valid"; }
fi
for d in languages mp3-converter-profiles skin-wavelorn keys; do
  [ ! -e "$bin/$d" ] || fail "$d was installed beside the executables instead of under share/wavelorn"
done

cd "$work"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
mkdir -p "$HOME"

"$bin/wavelorn-cli" formats > formats.txt 2>&1 || { cat formats.txt; fail "the installed wavelorn-cli formats"; }
grep -q $'^4/0\t' formats.txt || { cat formats.txt; fail "the installed wavelorn-cli lists no catalogue"; }

# The installed command line finds its DVD plug-in in the installed library folder: a folder without
# a DVD is reported as such, not as a plug-in that cannot be loaded.
mkdir -p "$work/not-a-dvd"
if "$bin/wavelorn-cli" probe --dvd "$work/not-a-dvd" > probe.txt 2>&1; then
  cat probe.txt; fail "the installed wavelorn-cli probe --dvd succeeded on a folder without a DVD"
fi
grep -q "No DVD title(s) found" probe.txt || { cat probe.txt; fail "the installed wavelorn-cli did not load its DVD plug-in"; }

# Every read of a disc runs in the DVD reader, which installs beside the plug-in: the plug-in finds it
# beside itself and the installed command line's engine from its own folder. A one-title DVD made here
# is listed and converted.
if command -v dvdauthor > /dev/null; then
  ffmpeg -v error -f lavfi -i testsrc=s=720x576:r=25:d=1 -f lavfi -i sine=d=1:r=48000 \
    -target pal-dvd -shortest "$work/clip.mpg" || fail "making the DVD fixture's clip"
  printf '<dvdauthor><vmgm/><titleset><titles><pgc><vob file="%s"/></pgc></titles></titleset></dvdauthor>\n' \
    "$work/clip.mpg" > "$work/dvd.xml"
  VIDEO_FORMAT=PAL dvdauthor -o "$work/dvd" -x "$work/dvd.xml" 2> "$work/dvdauthor.log" ||
    { cat "$work/dvdauthor.log"; fail "making the DVD fixture"; }
  "$bin/wavelorn-cli" convert -f 5/3 -o "$work/dvd-out" --dvd "$work/dvd" > convert.txt 2>&1 ||
    { cat convert.txt; fail "the installed wavelorn-cli convert --dvd"; }
  [ -n "$(find "$work/dvd-out" -type f -size +10k)" ] || { cat convert.txt; fail "the installed wavelorn-cli converted no DVD title"; }
fi

bash "$here/../app/startup_smoke.sh" "$bin/wavelorn" || fail "the installed program's start-up"

# The catalogue listed above was the installed one: without it nothing is found.
mv "$data/mp3-converter-profiles" "$work/hidden"
"$bin/wavelorn-cli" formats > formats.txt 2>&1 || true
! grep -q $'^4/0\t' formats.txt || fail "the installed wavelorn-cli read a catalogue from outside its tree"
echo "install smoke test passed"
