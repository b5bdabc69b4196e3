#!/usr/bin/env bash
# The scan's helper threads under ThreadSanitizer: builds build-tsan/ (the
# unit tests and ktqlist only), runs the tests that start the helpers (files
# the cache does not hold, really dropped from it and stood in for, a file
# system that answers slowly, a file swapped while the helpers open), which
# count the helpers started through the thread seam and fail when none
# starts; then, where /dev/fuse and libfuse3 are there (scripts/setup.sh
# bench), lists 200 files on bench/slow_fs.c's share with the checked
# ktqlist and counts the threads it started. Any report of the checker ends
# the run with its status.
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
if [ -e /dev/fuse ] && command -v fusermount3 >/dev/null && command -v strace >/dev/null &&
   pkg-config --exists fuse3 2>/dev/null; then
  # shellcheck disable=SC2046
  cc -O2 -o "$work/slow_fs" bench/slow_fs.c $(pkg-config --cflags --libs fuse3)
  mkdir "$work/source" "$work/mnt"
  for i in $(seq 1 200); do printf '%56s%s\0' '' "file $i" > "$work/source/f$i.ktq"; done
  "$work/slow_fs" "$work/source" "$work/mnt" 1000 -f 2>/dev/null &
  mounted=yes
  for _ in $(seq 1 500); do mountpoint -q "$work/mnt" && break; sleep 0.01; done
  mountpoint -q "$work/mnt" || { echo "the share did not mount"; exit 1; }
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
else
  echo "share not checked: it needs /dev/fuse, fusermount3, strace and libfuse3 (scripts/setup.sh bench)"
fi
exit $status
