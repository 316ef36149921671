#!/bin/sh
# Runs a hello door in local mode on a DOOR32.SYS, with no screen, and
# checks that it ended with 0 and that its local screen shows the greeting.
#   run_hello_door.sh DOOR
set -eu
door=$1
scratch=$(mktemp -d /tmp/hello-door-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
printf '0\r\n0\r\n0\r\nTest BBS\r\n1\r\nMarla Quennet\r\nmarla\r\n100\r\n45\r\n1\r\n1\r\n' >"$scratch/DOOR32.SYS"
status=0
(cd "$scratch" && TESSEL_CONSOLE=headless TESSEL_SCREEN_DUMP="$scratch/screen.txt" "$door" -F DOOR32.SYS \
  </dev/null >"$scratch/out.txt" 2>"$scratch/errors.txt") || status=$?
if [ "$status" != 0 ]; then
  cat "$scratch/errors.txt" >&2
  echo "FAILED: the door ended with $status, not 0" >&2
  exit 1
fi
grep -q "Hello, Marla Quennet, from a door on TESSEL [0-9]*\.[0-9]*\.[0-9]*\." "$scratch/screen.txt" || {
  cat "$scratch/screen.txt" >&2
  echo "FAILED: the local screen shows the greeting" >&2
  exit 1
}
