#!/usr/bin/env bash
# Instructions per byte of the kit's three bulk paths, counted by valgrind
# (callgrind), beside the rates and CPU per megabyte that the benchmarks
# print against plain socket reads and writes in a native run:
#   send     putBlock to a socketpair line      (bench_port_throughput send)
#   txburst  the same, COM1 set up with txburst (a FIFO's worth per interrupt)
#   receive  getChar from a socketpair line     (bench_port_throughput getchar)
#   display  a display file sent to the caller  (bench_door_call, the door process)
#   fossil   the same through the resident FOSSIL driver
# Each path is counted at two sizes and the figure is the difference per
# byte, so that start-up and set-up cancel out. Counts are exact where times
# on a shared machine are not.
#
#   bench/instructions_per_byte.sh BUILD_DIR [SMALL_MB LARGE_MB]   (default 1 2)
#
# BUILD_DIR is a Release build (this script builds nothing).
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1/bin/bench_port_throughput" || ! -x "$1/bin/bench_door_call" ]]; then
  echo "usage: $0 BUILD_DIR [SMALL_MB LARGE_MB]  (a build with bin/bench_port_throughput and bin/bench_door_call)" >&2
  exit 2
fi
bin=$(cd "$1/bin" && pwd)
small=${2:-1}
large=${3:-2}
work=$(mktemp -d /tmp/tessel-ipb-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The collected instruction count of a callgrind output file.
totalOf() { awk '/^(summary|totals):/ {print $2; exit}' "$1"; }

# countThroughput NAME MODE FUNCTION MB [PORT_ITEM]: instructions spent in
# FUNCTION (and what it calls) for MB megabytes.
countThroughput() {
  local out="$work/$1-$4.out"
  valgrind --tool=callgrind --callgrind-out-file="$out.%p" --toggle-collect="$3" \
    "$bin/bench_port_throughput" "$4" "$2" ${5:+"$5"} >"$work/$1-$4.log" 2>&1 ||
    { echo "$1 at $4 MB failed:" >&2; cat "$work/$1-$4.log" >&2; exit 1; }
  # The benchmark's own process is the one that ran the function.
  local total=0 file count
  for file in "$out".*; do
    count=$(totalOf "$file")
    ((count > total)) && total=$count
  done
  echo "$total"
}

# countDisplay MB PATH: instructions of the door process that shows an
# MB-sized display file to its caller on PATH (uart or fossil).
countDisplay() {
  local out="$work/display-$2-$1.out"
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out.%p" \
    "$bin/bench_door_call" 0 "$1" "$2" >"$work/display-$2-$1.log" 2>&1 ||
    { echo "display ($2) at $1 MB failed:" >&2; cat "$work/display-$2-$1.log" >&2; exit 1; }
  local file
  for file in "$out".*; do
    if grep -q '^cmd:.*keldmor' "$file"; then
      totalOf "$file"
      return
    fi
  done
  echo "display ($2) at $1 MB: no count of the door process" >&2
  exit 1
}

perByte() { awk -v a="$1" -v b="$2" -v bytes="$3" 'BEGIN {printf "%.0f", (b - a) / bytes}'; }

megabyte=1048576
bytesBetween=$(awk -v s="$small" -v l="$large" -v mb="$megabyte" 'BEGIN {printf "%.0f", (l - s) * mb}')

countThroughput send send '*kitSend(*' "$small" >"$work/send-small" &
countThroughput send send '*kitSend(*' "$large" >"$work/send-large" &
countThroughput txburst send '*kitSend(*' "$small" txburst >"$work/txburst-small" &
countThroughput txburst send '*kitSend(*' "$large" txburst >"$work/txburst-large" &
countThroughput receive getchar '*kitReceive(*' "$small" >"$work/receive-small" &
countThroughput receive getchar '*kitReceive(*' "$large" >"$work/receive-large" &
countDisplay "$small" uart >"$work/display-small" &
countDisplay "$large" uart >"$work/display-large" &
countDisplay "$small" fossil >"$work/fossil-small" &
countDisplay "$large" fossil >"$work/fossil-large" &
failed=0
for job in $(jobs -p); do wait "$job" || failed=1; done
((failed == 0)) || exit 1

echo "instructions per byte (callgrind, $small MB and $large MB):"
printf '  send     %5s\n' "$(perByte "$(<"$work/send-small")" "$(<"$work/send-large")" "$bytesBetween")"
printf '  txburst  %5s\n' "$(perByte "$(<"$work/txburst-small")" "$(<"$work/txburst-large")" "$bytesBetween")"
printf '  receive  %5s\n' "$(perByte "$(<"$work/receive-small")" "$(<"$work/receive-large")" "$bytesBetween")"
printf '  display  %5s\n' "$(perByte "$(<"$work/display-small")" "$(<"$work/display-large")" "$bytesBetween")"
printf '  fossil   %5s\n' "$(perByte "$(<"$work/fossil-small")" "$(<"$work/fossil-large")" "$bytesBetween")"
echo
echo "native run, against plain socket reads and writes:"
"$bin/bench_port_throughput" 16 receive
"$bin/bench_port_throughput" 16 send | tail -n +2
"$bin/bench_port_throughput" 16 send txburst | tail -n +2
"$bin/bench_door_call" 0 4
