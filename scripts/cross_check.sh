#!/usr/bin/env bash
# Builds and tests the sources in a Debian 12 chroot of another
# architecture: i386 (run natively by an amd64 kernel), or arm64, s390x
# (big-endian), armhf and the like under qemu-user through binfmt_misc.
#
#   scripts/cross_check.sh [ARCH] [--package]
#
# In the chroot: the release build with warnings as errors and its whole
# suite, then a folder of a 3 GiB sparse file and files dated 2040 and 2100
# listed by ktqlist and compared byte for byte with this machine's own
# build/ktqlist (scripts/build.sh release makes it first). With --package,
# also the Debian package built with its tests (dpkg-buildpackage -b).
#
# The chroot is made once, with debootstrap from the package lists, and kept
# in KTQ_CROSS_CACHE (default /var/cache/ktq-cross/bookworm-ARCH); a later
# run reuses it and installs only what the build dependencies add. The
# sources are copied in afresh each run. Everything mounted is unmounted on
# the way out, failure or not; nothing is written to /tmp. As root only
# (debootstrap, chroot, mounts).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd -P)

arch=${1:-i386}
package=no
[ "${2:-}" = "--package" ] && package=yes
mirror=${KTQ_MIRROR:-http://deb.debian.org/debian}
cache=${KTQ_CROSS_CACHE:-/var/cache/ktq-cross}
root=$cache/bookworm-$arch
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4

if [ "$(id -u)" -ne 0 ]; then
  echo "left out: the $arch chroot build and tests (debootstrap, chroot and mount need root)"
  exit 0
fi

# Which qemu-user a foreign architecture runs under, by Debian's name.
native=$(dpkg --print-architecture)
case "$arch" in
  "$native") qemu= ;;
  # Elsewhere there is no i386 chroot to run: left out, as what cannot be had here is.
  i386) [ "$native" = amd64 ] || { echo "left out: the i386 chroot (i386 runs natively only on amd64)"; exit 0; }; qemu= ;;
  arm64) qemu=aarch64 ;;
  armhf|armel) qemu=arm ;;
  s390x) qemu=s390x ;;
  ppc64el) qemu=ppc64le ;;
  riscv64) qemu=riscv64 ;;
  mips64el) qemu=mips64el ;;
  *) echo "usage: $0 [i386|arm64|armhf|s390x|ppc64el|riscv64|mips64el] [--package]" >&2; exit 2 ;;
esac

# One run at a time: the runs share binfmt_misc, which the first one may
# have mounted and would take back while another still needs it.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9

# A run killed before it could unmount leaves its mounts (the machine's
# /dev among them): nothing is made or removed over them.
if grep -q " $root/" /proc/mounts; then
  echo "cross check: something is still mounted under $root; unmount it first:" >&2
  grep " $root/" /proc/mounts | cut -d' ' -f2 >&2
  exit 1
fi

mounted=()
registered=
binfmt_mounted=
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  if [ -n "$registered" ]; then echo -1 >"/proc/sys/fs/binfmt_misc/$registered" 2>/dev/null || true; fi
  if [ -n "$binfmt_mounted" ]; then umount /proc/sys/fs/binfmt_misc 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mount_in() {  # mount_in TARGET mount-arguments...
  local target=$1; shift
  [ -e "$target" ] || mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

# A foreign architecture's programs run through the kernel's binfmt_misc
# handing them to qemu-user; the entry's F flag opens the emulator now, so
# that it need not be inside the chroot.
if [ -n "$qemu" ]; then
  conf=/usr/lib/binfmt.d/qemu-$qemu.conf
  if [ ! -f "$conf" ]; then
    echo "left out: the $arch chroot build and tests (qemu-user-static is not installed ($conf))"
    exit 0
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    if ! mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; then
      echo "left out: the $arch chroot build and tests (binfmt_misc cannot be mounted here, so no $arch program can run)"
      exit 0
    fi
    binfmt_mounted=yes
  fi
  if [ ! -e "/proc/sys/fs/binfmt_misc/qemu-$qemu" ]; then
    if ! tr -d '\n' <"$conf" >/proc/sys/fs/binfmt_misc/register 2>/dev/null; then
      echo "left out: the $arch chroot build and tests (qemu-$qemu cannot be registered with binfmt_misc)"
      exit 0
    fi
    registered=qemu-$qemu
  fi
fi

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

started=$(date +%s)
if [ ! -x "$root/usr/bin/apt-get" ] || [ ! -e "$root/.ktq-base" ]; then
  echo "== making the $arch chroot in $root"
  rm -rf --one-file-system "$root"
  if [ -n "$qemu" ]; then
    debootstrap --variant=minbase --arch="$arch" --foreign bookworm "$root" "$mirror"
    in_root /debootstrap/debootstrap --second-stage
  else
    debootstrap --variant=minbase --arch="$arch" bookworm "$root" "$mirror"
  fi
  touch "$root/.ktq-base"
fi

mount_in "$root/proc" -t proc proc
mount_in "$root/sys" -t sysfs sysfs
mount_in "$root/dev" --bind /dev
# What is mounted below it stays in the chroot, on a host whose mounts
# propagate too.
mount --make-private "$root/dev"
# A pseudo-terminal table of the chroot's own, for the terminal tests.
mount_in "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts
mount_in "$root/dev/ptmx" --bind "$root/dev/pts/ptmx"
mount_in "$root/dev/shm" -t tmpfs -o mode=1777 shm
mount_in "$root/tmp" -t tmpfs -o mode=1777 tmp

# What the build and its tests need: the package's build dependencies, as
# the control file names them now (installed again only when it changed).
want=$(sha256sum debian/control | cut -d' ' -f1)
if [ "$(cat "$root/.ktq-deps" 2>/dev/null)" != "$want" ]; then
  echo "== installing the build dependencies in the $arch chroot"
  mkdir -p "$root/build/deps/debian"
  cp debian/control "$root/build/deps/debian/control"
  in_root apt-get update -q
  in_root apt-get install -y -q --no-install-recommends build-essential fakeroot help2man tzdata
  in_root apt-get build-dep -y -q --no-install-recommends /build/deps
  echo "$want" >"$root/.ktq-deps"
fi
echo "chroot ready: $(( $(date +%s) - started )) s"

# The sources as they stand in this tree (committed or not, less what git
# ignores), copied in afresh.
rm -rf --one-file-system "$root/build/src"
mkdir -p "$root/build/src"
git ls-files -co --exclude-standard -z | tar --null -T - -cf - | tar -C "$root/build/src" -xf -

status=0
step() {  # step NAME command...: runs one step in the chroot, timed
  local name=$1 t=$(date +%s); shift
  echo "== $arch: $name"
  if in_root "$@"; then
    echo "$arch $name: passed ($(( $(date +%s) - t )) s)"
  else
    echo "$arch $name: FAILED ($(( $(date +%s) - t )) s)"
    status=1
  fi
}

# The programs first, so that the listing below is checked even where a
# test does not build.
step "programs built with warnings as errors" sh -c "cd /build/src && cmake -S . -B build -DKTQ_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build -j $jobs --target ktqlist ktqprint >/dev/null"
step "tests built with warnings as errors" sh -c "cd /build/src && cmake --build build -j $jobs >/dev/null"
# Under qemu-user some tests cannot mean what they check; each is named here
# with what the emulator does, and not run there. A test that fails under
# emulation for a fault of the code is not named: it fails.
not_emulated=(
  # qemu-user takes a program's address-space limit (RLIMIT_AS) and
  # applies none of it, so that its own memory is not limited: a limit of
  # 300 kB, under which /bin/true dies natively, lets it run.
  'LittleMemory\.' "an address-space limit is taken and not applied"
  # qemu-user keeps the host's last real-time signals for itself: the
  # guest's SIGRTMAX (64) and 63 cannot be sent (kill says EINVAL).
  'Ktqlist\.EndingSignalsRestoreTheTerminal$' "the last real-time signals cannot be sent"
  # A terminal test sees the program wait for a key in /proc/PID/syscall;
  # under qemu-user that shows the emulator's own calls, in the host's
  # numbers, so the wait is never seen.
  'Ktqlist\.APasteIsOneKey$|KtqlistReplies\.|KtqlistShell\.' "/proc/PID/syscall shows the emulator's host calls"
)
leave_out=
if [ -n "$qemu" ]; then
  for ((i = 0; i < ${#not_emulated[@]}; i += 2)); do
    echo "not run under qemu-user: ${not_emulated[i]} (${not_emulated[i + 1]})"
    leave_out+="${leave_out:+|}${not_emulated[i]}"
  done
fi
step "tests" sh -c "cd /build/src && ctest --test-dir build -j $jobs --no-tests=error --output-on-failure ${leave_out:+-E '$leave_out'}"

# Files past 31 bits of size and past 2038, listed here and in the chroot
# from the same folder, seen at the same path by both: the same bytes.
if [ ! -x build/ktqlist ]; then
  echo "cross check: no build/ktqlist of this machine to compare with (scripts/build.sh release)" >&2
  status=1
else
  listing=$cache/listing
  rm -rf "$listing"
  mkdir -p "$listing"
  describe() { head -c 56 /dev/zero >"$listing/$1"; printf '%s\0' "$2" >>"$listing/$1"; }
  describe BIG.KTQ "three GiB, sparse"
  truncate -s 3G "$listing/BIG.KTQ"
  describe huge.ktq "five GiB and seven bytes"
  truncate -s $(( (5 << 30) + 7 )) "$listing/huge.ktq"
  describe y2040.ktq "changed 2040-05-01 12:00"
  describe y2100.ktq "changed 2100-01-01 00:00"
  describe y2026.ktq "changed 2026-12-24 15:43"
  describe y1969.ktq "changed 1969-07-20 20:17"
  TZ=UTC0 touch -d '2040-05-01 12:00' "$listing/y2040.ktq" "$listing/BIG.KTQ"
  TZ=UTC0 touch -d '2100-01-01 00:00' "$listing/y2100.ktq" "$listing/huge.ktq"
  TZ=UTC0 touch -d '2026-12-24 15:43' "$listing/y2026.ktq"
  TZ=UTC0 touch -d '1969-07-20 20:17' "$listing/y1969.ktq"
  mount_in "$root$listing" --bind "$listing"
  # In UTC and in a zone with summer time, by its rule (no zone files).
  for zone in UTC0 CET-1CEST,M3.5.0,M10.5.0/3; do
    list() {
      local end=0
      setsid -w env -i LC_ALL=C.UTF-8 "TZ=$zone" "$@" </dev/null 2>&1 || end=$?
      printf '\nstatus %s\n' "$end"
    }
    list sh -c "cd '$listing' && exec '$src/build/ktqlist'" >"$listing.here"
    list "$(command -v chroot)" "$root" sh -c "cd '$listing' && exec /build/src/build/ktqlist" >"$listing.there"
    # The same bytes, and bytes that list every file: the big ones whole.
    if cmp -s "$listing.here" "$listing.there" && [ "$(tail -n 1 "$listing.here")" = "status 0" ] &&
       grep -q ' 3221225472 ' "$listing.here" && grep -q '^6 \*\.KTQ files found' "$listing.here"; then
      echo "$arch listing in $zone: passed (the same bytes as $native, $(wc -c <"$listing.here") bytes)"
    else
      echo "$arch listing in $zone: FAILED"
      diff -a "$listing.here" "$listing.there" | head -n 30 || true
      status=1
    fi
  done
  umount "$root$listing" && unset 'mounted[-1]'
  rm -rf "$listing" "$listing.here" "$listing.there"
fi

if [ "$package" = yes ]; then
  rm -rf "$root/build/pkg" && mkdir -p "$root/build/pkg/src"
  git ls-files -co --exclude-standard -z | tar --null -T - -cf - | tar -C "$root/build/pkg/src" -xf -
  step "package with its tests" sh -c "cd /build/pkg/src && dpkg-buildpackage -us -uc -b >/build/pkg/log 2>&1 \
    || { tail -n 60 /build/pkg/log; exit 1; }; grep -E 'tests passed|Total Test time' /build/pkg/log"
fi

echo "cross check $arch: $(( $(date +%s) - started )) s in all"
exit $status
