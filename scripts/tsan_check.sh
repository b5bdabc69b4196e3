#!/usr/bin/env bash
# The scan's helper threads under ThreadSanitizer: builds build-tsan/ (the
# unit tests and ktqlist only), runs the tests that start the helpers (files
# the cache does not hold, really dropped from it and stood in for, a file
# system that answers slowly, a file swapped while the helpers open), which
# count the helpers started through the thread seam and fail when none
# starts; then, where this user may mount a FUSE share and libfuse3 is
# there (scripts/setup.sh bench), lists 200 files on bench/slow_fs.c's
# share with the checked ktqlist and counts the threads it started; where
# the share cannot be had it says why ("left out: ..."). Any report of the
# checker ends the run with its status.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
dir=build-tsan
cmake -S . -B "$dir" -DKTQ_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTQ_SANITIZE_THREAD=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target ktq_unit_tests ktqlist
# A report fails the test it comes in, and the run.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
status=0
"$dir/tests/ktq_unit_tests" --gtest_filter='ReadAhead.*:Scan.*Helpers*:Scan.EachEntryDescribesTheFileItRead:Scan.OneDescriptorFreeIsEnough' \
  --gtest_brief=1 || status=1

work=$(mktemp -d "${TMPDIR:-/tmp}/ktq-tsan-XXXXXX")
mounted=""
cleanup() {
  if [ -n "$mounted" ]; then fusermount3 -u "$work/mnt" 2>/dev/null || true; wait 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Why this user cannot mount a FUSE share here, or nothing: the device
# must open for reading and writing, and a user other than root mounts
# through fusermount3, which does so only as set-user-ID root.
fuse_refused() {
  if [ ! -e /dev/fuse ]; then echo "there is no /dev/fuse"
  elif ! { : <>/dev/fuse; } 2>/dev/null; then
    echo "$(id -un) may not open /dev/fuse ($(stat -c '%A %U:%G' /dev/fuse))"
  elif ! command -v fusermount3 >/dev/null; then echo "there is no fusermount3 (fuse3)"
  elif [ "$(id -u)" -ne 0 ] && [ ! -u "$(command -v fusermount3)" ]; then
    echo "fusermount3 is not set-user-ID root, so $(id -un) cannot mount with it"
  fi
}
refused=$(fuse_refused)
if [ -z "$refused" ] && command -v strace >/dev/null && pkg-config --exists fuse3 2>/dev/null; then
  # shellcheck disable=SC2046
  cc -O2 -o "$work/slow_fs" bench/slow_fs.c $(pkg-config --cflags --libs fuse3)
  mkdir "$work/source" "$work/mnt"
  for i in $(seq 1 200); do printf '%56s%s\0' '' "file $i" > "$work/source/f$i.ktq"; done
  "$work/slow_fs" "$work/source" "$work/mnt" 1000 -f 2>"$work/fs.err" &
  fs=$!
  mounted=yes
  for _ in $(seq 1 500); do
    mountpoint -q "$work/mnt" && break
    kill -0 "$fs" 2>/dev/null || break
    sleep 0.01
  done
  if ! mountpoint -q "$work/mnt"; then
    # The system may still refuse the mount itself (a container without
    # the right to mount): that is no fault of the share.
    if grep -qiE 'not permitted|permission denied' "$work/fs.err"; then
      echo "left out: bench/slow_fs.c's share (the mount was refused: $(head -n 1 "$work/fs.err"))"
      exit $status
    fi
    echo "the share did not mount:"; cat "$work/fs.err"; exit 1
  fi
  set +e
  (cd "$work/mnt" && strace -f -qq -e trace=clone,clone3 -o "$work/threads" "$OLDPWD/$dir/ktqlist" \
     </dev/null >"$work/out" 2>"$work/err")
  run=$?
  set -e
  threads=$(grep -c 'clone' "$work/threads" || true)
  listed=$(grep -c -a ' file [0-9]' "$work/out" || true)
  if [ "$run" -eq 0 ] && [ "$threads" -gt 0 ] && [ "$listed" -eq 200 ] && ! grep -q ThreadSanitizer "$work/err"; then
    echo "share: 200 files listed, $threads helper threads started, no report: 1 passed, 0 failed"
  else
    echo "share: status $run, $listed files listed, $threads threads started"; cat "$work/err"; status=1
  fi
elif [ -n "$refused" ]; then
  echo "left out: bench/slow_fs.c's share ($refused)"
else
  echo "left out: bench/slow_fs.c's share (it needs strace and libfuse3: scripts/setup.sh bench)"
fi
exit $status
