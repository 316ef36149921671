#!/usr/bin/env bash
# Instructions per byte of the kit's three bulk paths, over the UART and
# over the resident FOSSIL driver, counted by valgrind (callgrind), beside
# the rates and CPU per megabyte that the benchmarks print against plain
# socket reads and writes in a native run:
#   send     putBlock to a socketpair line      (bench_port_throughput send [fossil])
#            and over the UART with COM1 set up with txburst (a FIFO's worth per interrupt)
#   receive  getChar from a socketpair line     (bench_port_throughput getchar [fossil])
#   display  a display file sent to the caller  (bench_door_call, the door process)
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

# countThroughput NAME MODE FUNCTION MB PATH: instructions spent in FUNCTION
# (and what it calls) for MB megabytes on PATH (uart, fossil, or a port
# item of COM1's such as txburst).
countThroughput() {
  local out="$work/$1-$4.out"
  local over=()
  [[ $5 != uart ]] && over=("$5")
  valgrind --tool=callgrind --callgrind-out-file="$out.%p" --toggle-collect="$3" \
    "$bin/bench_port_throughput" "$4" "$2" "${over[@]}" >"$work/$1-$4.log" 2>&1 ||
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

for path in uart fossil; do
  for size in small large; do
    mb=$small
    [[ $size == large ]] && mb=$large
    countThroughput "send-$path" send '*kitSend(*' "$mb" "$path" >"$work/send-$path-$size" &
    countThroughput "receive-$path" getchar '*kitReceive(*' "$mb" "$path" >"$work/receive-$path-$size" &
    countDisplay "$mb" "$path" >"$work/display-$path-$size" &
  done
done
countThroughput send-txburst send '*kitSend(*' "$small" txburst >"$work/send-txburst-small" &
countThroughput send-txburst send '*kitSend(*' "$large" txburst >"$work/send-txburst-large" &
failed=0
for job in $(jobs -p); do wait "$job" || failed=1; done
((failed == 0)) || exit 1

echo "instructions per byte (callgrind, $small MB and $large MB):"
printf '  %-8s %7s %7s\n' "" uart fossil
for what in send receive display; do
  figures=()
  for path in uart fossil; do
    figures+=("$(perByte "$(<"$work/$what-$path-small")" "$(<"$work/$what-$path-large")" "$bytesBetween")")
  done
  printf '  %-8s %7s %7s\n' "$what" "${figures[@]}"
done
printf '  %-8s %7s   (UART with txburst)\n' send "$(perByte "$(<"$work/send-txburst-small")" "$(<"$work/send-txburst-large")" "$bytesBetween")"
echo
echo "native run, against plain socket reads and writes:"
"$bin/bench_port_throughput" 16 receive
"$bin/bench_port_throughput" 16 send | tail -n +2
"$bin/bench_port_throughput" 16 send txburst | tail -n +2
"$bin/bench_port_throughput" 16 receive fossil | tail -n +2
"$bin/bench_port_throughput" 16 send fossil | tail -n +2
"$bin/bench_door_call" 0 4
