#!/usr/bin/env bash
# Starts the real program headless in a fresh home, lets it show its window, ends it with SIGTERM
# and checks that it closed as File -> Exit does: folders made, settings written, a clean exit.
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

run_once() {
  "$program" & local pid=$!
  for _ in $(seq 1 100); do
    [ -d "$home/Documents/Orvanta/Wavelorn/Output" ] && break
    sleep 0.1
  done
  sleep 1
  kill -TERM "$pid"
  wait "$pid"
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
