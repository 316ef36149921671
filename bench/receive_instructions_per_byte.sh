#!/usr/bin/env bash
# Instructions per byte of the ZMODEM receiver by layer, counted by
# valgrind (callgrind) in bench_zmodem_receive's kit-only run (sz to the
# kit over the UART model on a socket pair):
#   line               the socket line read into the machine and its bytes
#                      moved into the UART's FIFO (FdLine::read, and the
#                      port reads' answerAttention, inclusive)
#   interrupt service  the UART layer's service and the UART model it reads
#                      (serviceBody, inclusive, less the line's part in it)
#   deframing and CRC  the subpacket reader, the ring read in place and the
#                      CRCs (their own instructions)
#   file               the received data written through DOS (Dos::write)
#   receiver           the whole batch (zmodemReceive, inclusive)
# Each is counted at two file sizes and the figure is the difference per
# byte, so that set-up, headers and the file's check cancel out.
#
#   bench/receive_instructions_per_byte.sh BUILD_DIR [SMALL_MB LARGE_MB]   (default 1 3)
#
# BUILD_DIR is a Release build (this script builds nothing).
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1/bin/bench_zmodem_receive" ]]; then
  echo "usage: $0 BUILD_DIR [SMALL_MB LARGE_MB]  (a build with bin/bench_zmodem_receive)" >&2
  exit 2
fi
bin=$(cd "$1/bin" && pwd)
small=${2:-1}
large=${3:-3}
work=$(mktemp -d /tmp/tessel-receive-ipb-XXXXXX)
trap 'rm -rf "$work"' EXIT

# count MB: a callgrind profile of the kit receiving MB megabytes.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" "$bin/bench_zmodem_receive" "$1" kit \
    >"$work/$1.log" 2>&1 || { echo "the benchmark at $1 MB failed:" >&2; cat "$work/$1.log" >&2; exit 1; }
}
# costOf MB inclusive|self PATTERN...: the instructions of the functions
# whose names hold a pattern, added up.
costOf() {
  local mb=$1 kind=$2
  shift 2
  local option=--inclusive=no
  [[ $kind == inclusive ]] && option=--inclusive=yes
  callgrind_annotate "$option" --threshold=100 "$work/$mb.out" 2>/dev/null |
    awk -v patterns="$*" '
      BEGIN { n = split(patterns, wanted, " ") }
      /^ *[0-9,]+ / {
        for (i = 1; i <= n; ++i)
          if (index($0, wanted[i])) { count = $1; gsub(",", "", count); total += count; break }
      }
      END { printf "%.0f", total }'
}
perByte() {
  awk -v a="$1" -v b="$2" -v s="$small" -v l="$large" 'BEGIN {printf "%.1f", (b - a) / ((l - s) * 1048576)}'
}
show() { printf '  %-20s %6s\n' "$1" "$2"; }
layer() {
  local name=$1 kind=$2
  shift 2
  show "$name" "$(perByte "$(costOf "$small" "$kind" "$@")" "$(costOf "$large" "$kind" "$@")")"
}
lineParts=('pc::FdLine::read(' 'pc::detail::FastPath::answerAttention(')

count "$small" &
count "$large" &
failed=0
for job in $(jobs -p); do wait "$job" || failed=1; done
((failed == 0)) || exit 1

echo "instructions per byte of the file received (callgrind, $small MB and $large MB, over the UART):"
layer line inclusive "${lineParts[@]}"
serviceLess() { echo $(($(costOf "$1" inclusive 'serviceBody(') - $(costOf "$1" inclusive 'pc::detail::FastPath::answerAttention('))); }
show "interrupt service" "$(perByte "$(serviceLess "$small")" "$(serviceLess "$large")")"
layer "deframing and CRC" self 'transfer::readSubpacket(' 'transfer::crc32Block(' 'transfer::crc16Block(' \
  'comm::inputInPlace(' 'comm::skipInput('
layer file inclusive 'pc::Dos::write('
layer receiver inclusive 'transfer::zmodemReceive('
