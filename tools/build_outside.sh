#!/usr/bin/env bash
# Installs the kit from a build into a scratch prefix and builds, out of the
# tree, every door project written on the installed kit (examples/doors/*/,
# the guide's samples in docs/samples/, and the package test's consumer), as
# a door author would: configured with CMAKE_PREFIX_PATH on the prefix,
# built, and its tests run. Each is built with the kit's compiler, which a
# sanitized kit needs for its sanitizers' run time.
#
#   tools/build_outside.sh PREFIX [BUILD_DIR]      (BUILD_DIR: build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -ge 1 ]] || { echo "usage: $0 PREFIX [BUILD_DIR]" >&2; exit 2; }
prefix=$(realpath -m "$1")
build=${2:-build-test}
cache=$build/CMakeCache.txt
[[ -f $cache ]] || { echo "$0: $cache: no build there (run tools/test.sh first)" >&2; exit 1; }
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" --component dev >/dev/null
builds=$(mktemp -d /tmp/tessel-outside-XXXXXX)
trap 'rm -rf "$builds"' EXIT

# Each project is copied out of the tree first, so that it builds from its
# own folder alone; the guide's samples take the guide with them.
for project in examples/doors/*/ docs/samples/ tests/package/consumer/; do
  [[ -f $project/CMakeLists.txt ]] || continue
  project=${project%/}
  name=${project//\//_}
  source=$builds/$name-source
  out=$builds/$name
  log=$out.log
  cp -r "$project" "$source"
  extra=()
  [[ $project == docs/samples ]] && extra=(-DDOOR_GUIDE="$PWD/docs/writing-a-door.md")
  echo "Building $project, copied out of the tree, on the kit installed in $prefix"
  if ! { cmake -S "$source" -B "$out" -G "$(setting CMAKE_GENERATOR)" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$(setting CMAKE_C_COMPILER)" -DCMAKE_CXX_COMPILER="$(setting CMAKE_CXX_COMPILER)" \
    "${extra[@]}" && cmake --build "$out" && ctest --test-dir "$out" --output-on-failure -j "$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "FAILED: $project, built out of the tree on the installed kit" >&2
    exit 1
  fi
done
