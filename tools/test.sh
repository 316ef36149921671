#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test, the fuzz targets too (each for a short while on its seeds),
# then builds the doors written on the installed kit out of the tree, and
# the demo's door with the system's default compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESSEL_SANITIZE=ON -DTESSEL_FUZZ=ON
cmake --build build-test
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
tools/build_outside.sh build-test/outside-kit
# The demo's build, with the system's default compiler as tools/demo.sh
# makes it.
tools/demo.sh --build >/dev/null
