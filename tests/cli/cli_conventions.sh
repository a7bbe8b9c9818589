#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The command line as scripts and pipes use it: data alone on the standard output, plain progress
# without cursor control, --no-clobber, lists of names with a non-UTF-8 one, JSON, and read-only
# commands that leave a fresh home as it was.
set -uo pipefail
cli=$1
window=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export QT_QPA_PLATFORM=offscreen
unset XDG_RUNTIME_DIR
mkdir "$HOME"
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }

ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 one.wav || fail "fixture"
latin=$'caf\xe9.wav'
cp one.wav "$latin"

# Read-only commands make nothing in the home folder, and no command prints Qt's runtime notice.
"$cli" formats > formats.txt 2> err.txt || { cat err.txt; fail "formats"; }
"$cli" probe --json one.wav > probe.json 2>> err.txt || { cat err.txt; fail "probe --json"; }
[ -z "$(ls -A "$HOME")" ] || { find "$HOME"; fail "a read-only command wrote into the home folder"; }
[ -s err.txt ] && { cat err.txt; fail "a read-only command printed to the standard error"; }
grep -q $'^4/0\tmp3\tMP3' formats.txt || { cat formats.txt; fail "formats shows no short name"; }

# JSON that parses, with numbers as numbers.
python3 - probe.json <<'PY' || fail "probe --json"
import json, sys
files = json.load(open(sys.argv[1]))
assert len(files) == 1 and files[0]["file"] == "one.wav", files
audio = [s for s in files[0]["streams"] if s["type"] == "audio"]
assert audio and audio[0]["sampleRate"] > 0 and isinstance(audio[0]["channels"], int), files
assert 0.9 < files[0]["duration"] < 1.2, files
PY
"$cli" formats --json | python3 -c 'import json,sys; f=json.load(sys.stdin); assert any(x["name"]=="flac" and x["audioBitRate"]==900000 for x in f)' \
  || fail "formats --json"

# A name in another case and a short name convert; piped, the standard output stays empty and the
# standard error has one plain line per file and no escape at all.
TERM=dumb "$cli" convert -f FLAC -o out one.wav > out.txt 2> err.txt || { cat err.txt; fail "convert -f FLAC"; }
[ -s out/one.flac ] || fail "no FLAC output"
[ -s out.txt ] && { cat out.txt; fail "the conversion printed to the standard output"; }
grep -q $'\e' err.txt && { cat -v err.txt; fail "TERM=dumb got cursor control"; }
[ "$(grep -c '^one: 100%$' err.txt)" -eq 1 ] || { cat err.txt; fail "not one plain line for the file"; }
grep -qE '^1 of 1 file\(s\) converted into .* \([0-9]+:[0-9]{2}(, [0-9.]+× real time)?\)$' err.txt ||
  { cat err.txt; fail "no summary with the time taken"; }
grep -q XDG_RUNTIME_DIR err.txt && { cat err.txt; fail "Qt's runtime folder notice was printed"; }
"$cli" convert -q -f mp3:128 -o out one.wav > out.txt 2> err.txt || { cat err.txt; fail "convert -q"; }
[ -s out/one.mp3 ] && [ ! -s out.txt ] && [ ! -s err.txt ] || { cat out.txt err.txt; fail "-q printed"; }

# --no-clobber: an existing output is left alone and the run still succeeds.
echo keep > out/one.flac
"$cli" convert -n -f flac -o out one.wav > out.txt 2> err.txt || { cat err.txt; fail "--no-clobber exited non-zero"; }
[ "$(cat out/one.flac)" = keep ] || fail "--no-clobber replaced an output"
grep -q "0 of 1 file(s) converted, 1 skipped (output exists)" err.txt || { cat err.txt; fail "the kept output is not reported"; }

# A join whose output exists writes nothing at all, and the run is still a success.
"$cli" convert --join -f flac -o joined one.wav one.wav > out.txt 2> err.txt || { cat err.txt; fail "the join"; }
joined=(joined/*.flac)
[ ${#joined[@]} -eq 1 ] && [ -s "${joined[0]}" ] || { ls joined; fail "the join wrote no single output"; }
echo keep > "${joined[0]}"
"$cli" convert -n --join -f flac -o joined one.wav one.wav > out.txt 2> err.txt || { cat err.txt; fail "--no-clobber join exited non-zero"; }
[ "$(cat "${joined[0]}")" = keep ] || fail "--no-clobber replaced a joined output"
grep -q "2 skipped (output exists)" err.txt || { cat err.txt; fail "the kept join is not reported"; }

# Names from a NUL-separated list on the standard input, a non-UTF-8 one among them.
printf '%s\0%s\0' "$work/one.wav" "$latin" | "$cli" convert -0 -f wav -o listed - > out.txt 2> err.txt \
  || { cat err.txt; fail "names from the standard input"; }
[ -s listed/one.wav ] && [ -s "listed/caf"$'\xe9'".wav" ] || { ls listed; cat err.txt; fail "a listed file was not converted"; }
printf '%s\n' "$latin" > list.txt
"$cli" probe --files-from list.txt > out.txt 2> err.txt || { cat err.txt; fail "probe --files-from"; }
[ -s out.txt ] || fail "probe --files-from printed nothing"

# Usage errors: the error and the line naming the help, status 2; the help itself exits 0.
"$cli" convert --bogus one.wav > out.txt 2> err.txt
[ $? -eq 2 ] || fail "a usage error did not exit 2"
[ "$(wc -l < err.txt)" -eq 2 ] && grep -q "^Try 'wavelorn-cli convert --help'.$" err.txt || { cat err.txt; fail "usage error text"; }
"$cli" convert -f flak one.wav > out.txt 2> err.txt
[ $? -eq 2 ] && grep -q "did you mean flac" err.txt || { cat err.txt; fail "no suggestion for a misspelt format"; }
"$cli" convert --help > out.txt || fail "convert --help"
grep -q -- "--no-clobber" out.txt || fail "convert --help lists no --no-clobber"
"$cli" --version | grep "GPL-3.0-or-later" > /dev/null || fail "--version names no licence"
# The manual pages are well-formed roff; the bash completion completes commands, options and the
# formats' short names, which it asks the program for. Under pipefail a check reads its whole input
# (no grep -q): a writer cut off by an early exit would fail the pipe.
if command -v groff > /dev/null; then
  for page in wavelorn-cli wavelorn; do
    warnings=$("$cli" --man $page | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$warnings"; fail "groff warns about $page(1)"; }
  done
fi
"$cli" --completion bash > completion.bash || fail "--completion bash"
complete_words() {
  bash -c 'source completion.bash; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _wavelorn_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$@"
}
complete_words "$cli" con | grep -x convert > /dev/null || fail "the command is not completed"
complete_words "$cli" convert --no-c | grep -x -- --no-clobber > /dev/null || fail "the option is not completed"
complete_words "$cli" convert -f mp | grep -x mp3 > /dev/null || fail "the format's short name is not completed"
complete_words "$cli" convert -f mp3 : 1 | grep -x 128 > /dev/null || fail "the quality after the colon is not completed"

# The window program answers --version and --help with no display to open a window on.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$window" --version > out.txt 2> err.txt || { cat err.txt; fail "wavelorn --version"; }
grep -q "^wavelorn .*" out.txt && grep -q "GPL-3.0-or-later" out.txt || { cat out.txt; fail "wavelorn --version text"; }
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$window" --help | grep -- "--version" > /dev/null || fail "wavelorn --help"
echo "command-line conventions: all good"
