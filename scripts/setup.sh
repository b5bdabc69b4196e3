#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need: with "build"
# only what building and running the programs needs, with "bench" also the
# benchmark's tools. As root it installs what is missing; as any other user
# it names what to install.
set -euo pipefail

# What building the programs needs ("build": all that scripts/demo.sh asks).
packages=(
  cmake g++ make
  libcups2-dev       # ktqprint talks to the print scheduler
)
# What the tests need besides, unless only the build is asked for.
if [ "${1:-}" != "build" ]; then
  packages+=(
    libgtest-dev
    cups-daemon cups-client  # the tests' own private scheduler
    cups cups-filters  # its queues with drivers: the text filter chain, pstops, the driver helper
    ghostscript poppler-utils  # the printed sheets are rendered and counted
    groff-base mandoc  # the manual pages are checked as they render,
    help2man           # and against the programs' --help and --version
    dpkg-dev debhelper # the Debian package is built with dpkg-buildpackage
    lintian            # and checked,
    devscripts         # its programs' hardening too (hardening-check)
    clang libclang-rt-14-dev  # fuzzing with libFuzzer; the clang build under both sanitizers
    libc++-dev libc++abi-dev  # the programs built against LLVM's C++ library as well
    debootstrap        # a Debian chroot of another architecture to build and test in,
    qemu-user-static   # whose programs run under emulation where it is not i386
    locales-all        # the terminal tests show the list in UTF-8 and Latin-1
    autopkgtest        # the installed package's own tests
    dash bash util-linux less most  # job-control shells, more and taskset, less and most: the terminal tests run under them
    zsh ksh            # the interactive shells a paste and a stop at a pause are tried under
    # A printer known only through DNS-SD, in a network namespace of the
    # test's own (unshare, ip): its own bus, avahi-daemon and ippeveprinter.
    avahi-daemon dbus-daemon cups-ipp-utils iproute2
    libgnutls28-dev    # a hostile print server's answers over TLS, through a front of the tests' own
  )
fi
# The benchmark's tools, when asked for.
if [ "${1:-}" = "bench" ]; then
  packages+=(hyperfine strace time python3)
  packages+=(fuse3 libfuse3-dev pkg-config)  # the slow share: a FUSE file system of our own
  packages+=(linux-perf)                     # page faults before the scan
  packages+=(xfsprogs btrfs-progs)           # XFS and btrfs on loop images, for their rows
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing; install them and run this again:" >&2
  echo "  sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
