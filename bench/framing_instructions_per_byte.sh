#!/usr/bin/env bash
# Instructions per byte of the ZMODEM sender's framing (buildSubpacket:
# escaping into the work buffer and the subpacket's CRC) and of reading the
# file (readBlock), beside the whole sender (zmodemSend), counted by valgrind
# (callgrind) in bench_zmodem_send.
# Each is counted at two file sizes and the figure is the difference per
# byte, so that set-up and headers cancel out. The benchmark sends the file
# twice (over the UART model and over the FOSSIL driver), both counted.
#
#   bench/framing_instructions_per_byte.sh BUILD_DIR [SMALL_MB LARGE_MB]   (default 1 3)
#
# BUILD_DIR is a Release build (this script builds nothing).
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1/bin/bench_zmodem_send" ]]; then
  echo "usage: $0 BUILD_DIR [SMALL_MB LARGE_MB]  (a build with bin/bench_zmodem_send)" >&2
  exit 2
fi
bin=$(cd "$1/bin" && pwd)
small=${2:-1}
large=${3:-3}
work=$(mktemp -d /tmp/tessel-framing-XXXXXX)
trap 'rm -rf "$work"' EXIT

# count MB: a callgrind profile of the benchmark sending MB megabytes.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" "$bin/bench_zmodem_send" "$1" \
    >"$work/$1.log" 2>&1 || { echo "the benchmark at $1 MB failed:" >&2; cat "$work/$1.log" >&2; exit 1; }
}

# inclusiveOf MB FUNCTION: the instructions of FUNCTION and what it calls.
inclusiveOf() {
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$1.out" 2>/dev/null |
    awk -v f="$2" 'index($0, f) { gsub(",", "", $1); print $1; exit }'
}

perByte() {
  awk -v a="$1" -v b="$2" -v s="$small" -v l="$large" \
    'BEGIN {printf "%.1f", (b - a) / ((l - s) * 1048576 * 2)}'
}

count "$small" &
count "$large" &
failed=0
for job in $(jobs -p); do wait "$job" || failed=1; done
((failed == 0)) || exit 1

echo "instructions per byte of the file (callgrind, $small MB and $large MB, each sent twice):"
for function in 'transfer::buildSubpacket(' 'transfer::readBlock(' 'transfer::zmodemSend('; do
  printf '  %-28s %6s\n' "$function" "$(perByte "$(inclusiveOf "$small" "$function")" "$(inclusiveOf "$large" "$function")")"
done
