#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test the
# door. Safe to run again: it installs only what is missing. When another
# process (an unattended upgrade, another install) holds the package
# manager's locks, it waits for them.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev
  libtermkey-dev libtelnet-dev libvterm-dev
  lrzsz tmux telnet
  dpkg-dev man-db groff-base
)

# How long to wait for a lock: long enough for an unattended upgrade to end.
lockWaitSeconds=600
# How often to look again at the package lists' lock meanwhile.
lockRetrySeconds=5

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"

# apt-get update takes the package lists' lock without waiting for it:
# this tries again while another process holds it.
updatePackageLists() {
  local errors waited
  errors=$(mktemp)
  for ((waited = 0; ; waited += lockRetrySeconds)); do
    if $sudo env LC_ALL=C apt-get update -q 2>"$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return 0
    fi
    if ! grep -q "Could not get lock" "$errors" || ((waited >= lockWaitSeconds)); then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    ((waited > 0)) || echo "Another process holds the package lists' lock: waiting for it (at most ${lockWaitSeconds} s)..." >&2
    sleep "$lockRetrySeconds"
  done
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  updatePackageLists
  # The install waits for the package manager's lock itself.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lockWaitSeconds" install -y -q \
    --no-install-recommends "${missing[@]}"
fi
