#!/usr/bin/env bash
# The Debian packages from the build tree: cpack makes the door's and the
# kit's for door authors, each is unpacked into a scratch root. The door's:
# its dependencies name the packages of every library the door links, its
# manual pages render with their sections, and the installed door runs on
# a copy of the installed demo host directory: headless, with the caller
# below the door's minimum level, so that it writes the slow logon unasked
# and ends with 0. The kit's: it holds the public headers and nothing of
# the machine's inside, the libraries, the CMake package and tessel.pc, and
# a door builds on it with each (the compiler the kit was built with) and
# runs.
#
#   package_install_test.sh BUILD_DIR CPACK CXX_COMPILER
set -euo pipefail
build=$1
cpack=$2
cxx=$3
consumer=$(dirname "$0")/consumer

scratch=$(mktemp -d /tmp/keldmor-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
packages=("$scratch"/out/*.deb)
package=$(echo "$scratch"/out/keldmor_*.deb)
devPackage=$(echo "$scratch"/out/libtessel-dev_*.deb)
[[ ${#packages[@]} == 2 && -f $package && -f $devPackage ]] ||
  fail "the door's package and libtessel-dev, got: ${packages[*]}"
root=$scratch/root
dpkg-deb -x "$package" "$root"
[[ ! -e $root/usr/include && -z $(find "$root" -name '*.a') ]] || fail "the door's package holds no kit to build on"

for file in usr/bin/keldmor usr/bin/hostfile usr/bin/tessel-monitor \
  usr/share/man/man1/keldmor.1 usr/share/man/man1/tessel-monitor.1 usr/share/man/man1/hostfile.1 \
  usr/share/man/man7/tessel.7 \
  usr/share/keldmor/examples/bbs/PCEDOOR.DA0 usr/share/keldmor/examples/bbs/EXPRESS.CF0 \
  usr/share/keldmor/examples/bbs/PCEDOOR.DA0.txt usr/share/keldmor/examples/bbs/display/TIMEOUT.ANS \
  'usr/share/keldmor/examples/door/KELD!MOR.SLW'; do
  [[ -f $root/$file ]] || fail "the package holds /$file"
done
# Each page, found by man in its section of the installed tree, formats
# without warnings and shows the sections a reader looks for.
declare -A sections=(
  [1 / keldmor]="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|DROP FILES|FOSSIL|ENVIRONMENT|KEYS|MONITOR|EXIT STATUS|FILES|EXAMPLES"
  [1 / tessel-monitor]="NAME|SYNOPSIS|DESCRIPTION|KEYS|OPTIONS|EXIT STATUS"
  [1 / hostfile]="NAME|SYNOPSIS|DESCRIPTION|EXIT STATUS|EXAMPLES"
  [7 / tessel]="NAME|DESCRIPTION|LINES|THE CLOCK|DOS FILES ON LINUX|PROGRAMS AND THE SHELL|MEMORY|DRIVERS|THE CONSOLE"
)
for key in "${!sections[@]}"; do
  section=${key%% / *}
  page=${key##* / }
  rendered=$scratch/$page.$section.txt
  MANWIDTH=80 man --warnings -M "$root/usr/share/man" "$section" "$page" >"$rendered" 2>"$scratch/man-errors.txt" ||
    { cat "$scratch/man-errors.txt" >&2; fail "man finds $page($section) in the package"; }
  [[ -s $scratch/man-errors.txt ]] && { cat "$scratch/man-errors.txt" >&2; fail "$page($section) formats without warnings"; }
  IFS='|' read -ra headers <<<"${sections[$key]}"
  for header in "${headers[@]}"; do
    grep -qxF "$header" "$rendered" || fail "$page($section) shows its $header section"
  done
done

# Every library the door links comes from a package the package depends on
# (their own libraries come with those packages).
depends=$(dpkg-deb -f "$package" Depends)
dependedOn=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
while read -r library; do
  owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(realpath "$library")" 2>/dev/null) ||
    fail "no package owns $library"
  owner=${owner%%:*}
  grep -qxF "$owner" <<<"$dependedOn" || fail "Depends ($depends) lacks $owner, which has $library"
done < <(
  for program in keldmor tessel-monitor; do
    loaded=$(ldd "$root/usr/bin/$program")
    for needed in $(readelf -d "$root/usr/bin/$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
      sed -n "s/^[[:space:]]*$needed => \(\/[^ ]*\) .*/\1/p" <<<"$loaded"
    done
  done
)

host=$scratch/host
cp -r "$root/usr/share/keldmor/examples" "$host"
printf 'Y\r\n255\r\n' >"$host/door/KELD!MOR.CFG"
status=0
(cd "$host/door" && PCEXPRESS=../bbs TESSEL_CONSOLE=headless "$root/usr/bin/keldmor" </dev/null >/dev/null \
  2>"$scratch/errors.txt") || status=$?
[[ $status == 0 ]] || { cat "$scratch/errors.txt" >&2; fail "the installed door ends with 0, not $status"; }
cmp "$host/bbs/LOGONALL.BAT" "$host/door/KELD!MOR.SLW" || fail "LOGONALL.BAT is the slow template"
"$root/usr/bin/tessel-monitor" --list "$scratch" >/dev/null || fail "the installed monitor lists a directory"

# The kit for door authors: the umbrella and version headers, a public
# header at its tree path, none of the machine's inside; every library
# tessel.pc names; the CMake package.
devRoot=$scratch/dev
dpkg-deb -x "$devPackage" "$devRoot"
include=$devRoot/usr/include/tessel
for file in usr/include/tessel/tessel.h usr/include/tessel/version.h usr/include/tessel/kit/core/caller_io.h \
  usr/include/tessel/kit/bridge/door_program.h usr/lib/cmake/Tessel/TesselConfig.cmake \
  usr/lib/cmake/Tessel/TesselConfigVersion.cmake usr/lib/pkgconfig/tessel.pc; do
  [[ -f $devRoot/$file ]] || fail "libtessel-dev holds /$file"
done
for inside in pc/chips pc/board pc/bios pc/lines pc/console comm; do
  [[ ! -e $include/$inside ]] || fail "libtessel-dev holds none of the machine's inside, but has $inside/"
done
# Of DOS, only its error codes; of file transfer, only the terms a door sets
# for an upload and its results.
for only in pc/dos/dos_errors.h transfer/received_files.h; do
  folder=$(dirname "$only")
  held=$(cd "$include" && find "$folder" -type f | sort | tr '\n' ' ')
  [[ $held == "$only " ]] || fail "libtessel-dev holds of $folder/ only $(basename "$only"), but has: $held"
done
export PKG_CONFIG_PATH=$devRoot/usr/lib/pkgconfig
libraries=$(pkg-config --libs-only-l tessel | tr ' ' '\n' | sed -n 's/^-l\(tessel_.*\)/\1/p')
[[ -n $libraries ]] || fail "tessel.pc names the kit's libraries"
for library in $libraries; do
  [[ -f $devRoot/usr/lib/lib$library.a ]] || fail "libtessel-dev holds lib$library.a, which tessel.pc names"
done
version=$(dpkg-deb -f "$devPackage" Version)
grep -qxF "#define TESSEL_VERSION \"$version\"" "$include/version.h" || fail "tessel/version.h says $version"
[[ $(pkg-config --modversion tessel) == "$version" ]] || fail "tessel.pc says version $version"
devDepends=$(dpkg-deb -f "$devPackage" Depends)
for needed in libtermkey-dev libtelnet-dev pkg-config; do
  grep -qw -- "$needed" <<<"$devDepends" || fail "libtessel-dev's Depends ($devDepends) names $needed"
done

# A door on the unpacked kit, built through find_package and through
# pkg-config, runs (the consumer's own test runs it).
cmake -S "$consumer" -B "$scratch/consumer" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$devRoot/usr" \
  >"$scratch/consumer.log" 2>&1 && cmake --build "$scratch/consumer" >>"$scratch/consumer.log" 2>&1 ||
  { cat "$scratch/consumer.log" >&2; fail "a door builds on the kit through find_package(Tessel)"; }
ctest --test-dir "$scratch/consumer" --output-on-failure >"$scratch/consumer-test.log" 2>&1 ||
  { cat "$scratch/consumer-test.log" >&2; fail "the door built through find_package(Tessel) runs"; }
# shellcheck disable=SC2046 # pkg-config's flags are words
"$cxx" -std=c++20 -o "$scratch/hello_door" "$consumer/hello_door.cpp" $(pkg-config --cflags --libs tessel) \
  2>"$scratch/pkg-config-build.log" ||
  { cat "$scratch/pkg-config-build.log" >&2; fail "a door builds on the kit through pkg-config"; }
sh "$consumer/run_hello_door.sh" "$scratch/hello_door" || fail "the door built through pkg-config runs"
echo "The packages install, their door runs, and a door builds on the kit: $(basename "$package") $(basename "$devPackage")"
