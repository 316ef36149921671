#!/usr/bin/env bash
# Builds the door and runs it on a scratch copy of the demo host directory,
# in local mode on this terminal. The repository's files are never written.
#
#   tools/demo.sh [switches...]            the caller at this keyboard
#   tools/demo.sh --telnet PORT [switches] the caller on COM1: the door waits
#                                          for a telnet client on PORT
#   tools/demo.sh --telnet PORT --utf8 ... the same, for a client on a UTF-8
#                                          terminal
#   tools/demo.sh --door NAME ...          one of the example doors instead
#                                          (wall or bulletins), in its own
#                                          folder of the demo host directory
#   tools/demo.sh --build                  builds the doors as above and stops
set -euo pipefail
cd "$(dirname "$0")/.."

exampleDoors=(wall bulletins)
buildDoors() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSEL_TESTS=OFF >/dev/null
  cmake --build build --target keldmor hostfile "${exampleDoors[@]}"
}
if [[ ${1:-} == --build ]]; then
  buildDoors
  exit 0
fi

door=keldmor
doorFolder=door
if [[ ${1:-} == --door ]]; then
  door=${2:?"--door needs the name of an example door: ${exampleDoors[*]}"}
  [[ " ${exampleDoors[*]} " == *" $door "* ]] || { echo "$0: no example door $door (${exampleDoors[*]})" >&2; exit 2; }
  doorFolder=$door
  shift 2
fi
telnetPort=""
if [[ ${1:-} == --telnet ]]; then
  telnetPort=${2:?"--telnet needs a port number"}
  shift 2
fi
lineOptions=""
if [[ -n $telnetPort && ${1:-} == --utf8 ]]; then
  lineOptions=",utf8"
  shift
fi

buildDoors

scratch=$(mktemp -d /tmp/keldmor-demo-XXXXXX)
cp -r examples/host/. "$scratch/"
if [[ -n $telnetPort ]]; then
  sed -i 's/^local = yes/local = no/' "$scratch/bbs/PCEDOOR.DA0.txt"
  export TESSEL_COM1="tcp-listen:$telnetPort$lineOptions"
  echo "The door waits for a caller: telnet localhost $telnetPort"
fi
for description in "$scratch"/bbs/*.txt; do
  kind=$(sed -n 's/^kind *= *//p' "$description" | head -n 1)
  build/bin/hostfile write "$kind" "$description" "${description%.txt}"
  rm "$description"
done

status=0
(cd "$scratch/$doorFolder" && PCEXPRESS="$scratch/bbs" "$OLDPWD/build/bin/$door" "$@") || status=$?
# The listing fits an 80x25 terminal with the prompt below it, so the exit
# code, on its last line, stays in sight.
shownBatchLines=20
batch=$scratch/bbs/LOGONALL.BAT
if [[ -f $batch ]]; then
  echo "It wrote $batch:"
  head -n "$shownBatchLines" "$batch" | tr -d '\r'
  lines=$(wc -l <"$batch")
  if ((lines > shownBatchLines)); then
    echo "... and $((lines - shownBatchLines)) lines more."
  fi
fi
echo "The door ended with exit code $status."
