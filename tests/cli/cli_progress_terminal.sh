#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The progress display on a pseudo-terminal of 10 rows: a folder of 30 files, 12 at a time, more than
# the rows can show.
# The live area is reached by moving the cursor up no further than its height, and every file's final
# line is printed once, whatever the number of files.
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share QT_QPA_PLATFORM=offscreen
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }

rows=10
columns=80
mkdir in
# Ten seconds each, so that the run lasts several refreshes of the display.
ffmpeg -nostdin -v error -f lavfi -i sine=duration=10:sample_rate=22050 tone.wav || fail "fixture"
for n in $(seq -w 1 30); do cp tone.wav "in/tone$n.wav"; done

script -qfec "stty rows $rows cols $columns; exec '$cli' convert -f 4/2 -j 12 -o out in" /dev/null \
  > screen.txt 2>&1 < /dev/null || { cat -v screen.txt; fail "the conversion under a terminal"; }
[ "$(ls out | wc -l)" -eq 30 ] || { cat -v screen.txt; fail "not every file was converted"; }

perl -e '
  my ($rows, $columns) = @ARGV;
  # Columns are characters: "×" is one column but two bytes.
  binmode STDIN, ":encoding(UTF-8)";
  binmode STDERR, ":encoding(UTF-8)";
  local $/;
  my $screen = <STDIN>;
  my @ups = $screen =~ /\e\[(\d+)A/g;
  # The live area is at most rows - 1 lines, and the cursor stays on its last line.
  @ups or die "the live area was never redrawn in place\n";
  for (@ups) { $_ <= $rows - 2 or die "the cursor moved up $_ lines on a terminal of $rows rows\n" }
  my @lines = map { s/\e\[[0-9;?]*[A-Za-z]//gr } split /[\r\n]+/, $screen;
  for my $line (@lines) {
    length($line) <= $columns or die "a line is wider than the terminal: $line\n";
  }
  for my $n (map { sprintf "%02d", $_ } 1 .. 30) {
    my $count = grep { /^tone$n +\[#{30}\]  100%$/ } @lines;
    $count == 1 or die "the final line of tone$n is printed $count times\n";
  }
  # One summary, with the time the run took and its speed, on a line of its own: the live area
  # was cleared from the start of its line.
  my $plain = $screen =~ s/\e\[[0-9;?]*[A-Za-z]//gr;
  $plain =~ /[\r\n]30 of 30 file\(s\) converted into [^\n]* \(\d+:\d\d[^\n]*real time\)\r?\n$/
    or die "the run does not end with its summary on a line of its own\n";
  my @summaries = grep { /^30 of 30 converted/ } @lines;
  $summaries[-1] =~ /, \d+:\d\d/ or die "the live summary shows no elapsed time\n" if @summaries;
' "$rows" "$columns" < screen.txt || { cat -v screen.txt; fail "the progress display"; }
echo "progress on a terminal: ok"
