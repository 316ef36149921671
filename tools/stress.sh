#!/usr/bin/env bash
# Runs the whole test suite many times in a row under CPU load, to show that
# no test depends on the machine's speed. The load is started and stopped
# here: first on two cores (the suite and two busy loops pinned to them),
# then on all cores with as many busy loops as there are cores.
#
#   tools/stress.sh [RUNS] [two|all|both]
#
# Builds as tools/test.sh does, then prints each run's result and, at the
# end, every failed test with how often it failed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10}
which=${2:-both}
build=build-test
log_dir=$(mktemp -d "${TMPDIR:-/tmp}/stress.XXXXXX")

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESSEL_SANITIZE=ON -DTESSEL_FUZZ=ON >/dev/null
cmake --build "$build" >/dev/null

load_pids=()
stop_load() {
  if ((${#load_pids[@]})); then kill "${load_pids[@]}" 2>/dev/null || true; fi
  load_pids=()
}
trap stop_load EXIT INT TERM

# Starts COUNT busy loops, pinned to CPUS when given.
start_load() {
  local count=$1 cpus=${2:-}
  for ((i = 0; i < count; i++)); do
    if [[ -n $cpus ]]; then
      taskset -c "$cpus" bash -c 'while :; do :; done' &
    else
      bash -c 'while :; do :; done' &
    fi
    load_pids+=($!)
  done
}

failures=0
# Runs the suite RUNS times; CPUS limits it (and its load) to those cores.
run_series() {
  local name=$1 jobs=$2 cpus=${3:-}
  local pin=()
  [[ -n $cpus ]] && pin=(taskset -c "$cpus")
  for ((run = 1; run <= runs; run++)); do
    local log="$log_dir/$name-$run.log" start=$SECONDS
    if "${pin[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" >"$log" 2>&1; then
      echo "$name run $run: passed in $((SECONDS - start)) s"
    else
      failures=$((failures + 1))
      echo "$name run $run: FAILED in $((SECONDS - start)) s ($log)"
      grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)\)' "$log" || true
    fi
  done
}

cores=$(nproc)
if [[ $which == two || $which == both ]]; then
  cpus=0,1
  ((cores < 2)) && cpus=0
  start_load 2 "$cpus"
  run_series two-cores 2 "$cpus"
  stop_load
fi
if [[ $which == all || $which == both ]]; then
  start_load "$cores"
  run_series all-cores "$cores"
  stop_load
fi

echo
if ((failures == 0)); then
  echo "every run passed (logs in $log_dir)"
else
  echo "$failures run(s) failed; failed tests, with how often:"
  grep -hE '^\s+[0-9]+ - ' "$log_dir"/*.log | sed -E 's/^\s+[0-9]+ - //; s/ \(.*//' | sort | uniq -c | sort -rn
  exit 1
fi
