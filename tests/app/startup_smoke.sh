#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program headless in a fresh home, lets it show its window, ends it with SIGTERM
# and checks that it closed as File -> Exit does: folders made, settings written, a clean exit.
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

# True once the process catches SIGTERM. The program sets its handler after the main window's
# start-up and just before showing it, so a SIGTERM from then on closes the window; one sent
# earlier would kill the process instead of testing the close.
catches_sigterm() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}

# True while the process runs (an ended child stays a zombie until waited for).
running() {
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

run_once() {
  "$program" &
  local pid=$! deadline=$((SECONDS + 60))
  until catches_sigterm "$pid"; do
    if ! running "$pid"; then
      wait "$pid" && status=0 || status=$?
      echo "the program ended during start-up (status $status)"
      exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      kill -KILL "$pid"
      echo "the program did not finish starting within 60 s (a message box left open?)"
      exit 1
    fi
    sleep 0.05
  done
  kill -TERM "$pid"
  deadline=$((SECONDS + 30))
  while running "$pid"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      kill -KILL "$pid"
      echo "the program was still running 30 s after SIGTERM"
      exit 1
    fi
    sleep 0.05
  done
  wait "$pid" || { echo "the program did not close cleanly on SIGTERM (status $?)"; exit 1; }
}

run_once
conf=$XDG_CONFIG_HOME/Orvanta/Wavelorn.conf
for d in Output Temp Snapshots ReportData; do
  [ -d "$home/Documents/Orvanta/Wavelorn/$d" ] || { echo "missing folder $d"; exit 1; }
done
[ -d "$XDG_DATA_HOME/Wavelorn" ] || { echo "missing application data folder"; exit 1; }
grep -q '^userid=' "$conf" || { echo "no userid in $conf"; cat "$conf"; exit 1; }
id=$(grep '^userid=' "$conf")
run_once
[ "$(grep '^userid=' "$conf")" = "$id" ] || { echo "a second start drew a new userid"; exit 1; }
echo "start-up smoke test passed"
