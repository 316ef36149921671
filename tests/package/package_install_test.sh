#!/usr/bin/env bash
# The Debian package from the build tree: cpack makes it, it is unpacked
# into a scratch root, its dependencies name the packages of every library
# the door links, its manual pages render with their sections, and the
# installed door runs on a copy of the installed
# demo host directory: headless, with the caller below the door's minimum
# level, so that it writes the slow logon unasked and ends with 0.
#
#   package_install_test.sh BUILD_DIR CPACK
set -euo pipefail
build=$1
cpack=$2

scratch=$(mktemp -d /tmp/keldmor-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
packages=("$scratch"/out/*.deb)
[[ ${#packages[@]} == 1 && -f ${packages[0]} ]] || fail "one package, got: ${packages[*]}"
package=${packages[0]}
root=$scratch/root
dpkg-deb -x "$package" "$root"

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
echo "The package installs and its door runs: $(basename "$package")"
