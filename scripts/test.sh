#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build and its tests,
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer as
# g++ and as clang build them, and on the fully optimised Release build
# (each with warnings as errors); the scan's helper threads under
# ThreadSanitizer; the release build's hardening; the programs against
# libc++; the build and tests in an i386 chroot;
# configuring without GoogleTest; the check that
# two builds in different folders give the same programs; the fuzz targets
# for a bounded time; and (as root) the Debian package built, checked,
# installed, used and removed. What this host or this user cannot have
# (root, FUSE, a loopback, a pseudo-terminal...) is left out with the
# reason, and all of it is listed again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

# Everything the steps say is kept for the list at the end.
said=$(mktemp "${TMPDIR:-/tmp}/ktq-test-XXXXXX")
trap 'rm -f "$said"' EXIT
# The tests of the last run in a build folder that were skipped, each with
# the reason it gave: "skipped: TEST: REASON".
skipped_tests() {
  [ -f "$1/Testing/Temporary/LastTest.log" ] || return 0
  awk '/^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, "Test: ") + 6); why = "" }
       / Skipped$/ && name != "" { getline; why = $0 }
       /^skipped: / { why = substr($0, 10) }
       /" end time: / { if (why != "") print "skipped: " name ": " why; name = ""; why = "" }' \
    "$1/Testing/Temporary/LastTest.log"
}

status=0
for kind in release asan clang-asan o3; do
  echo "== $kind build"
  scripts/build.sh "$kind"
  dir=build; [ "$kind" != release ] && dir=build-$kind
  echo "== $kind tests"
  ctest --test-dir "$dir" --no-tests=error --output-on-failure -j "$jobs" || status=1
  skipped_tests "$dir" | tee -a "$said"
done
echo "== helper threads under ThreadSanitizer"
scripts/tsan_check.sh 2>&1 | tee -a "$said" || status=1
echo "== hardening of the release build"
# Control flow protection needs a runtime built for it, which Debian 12's is not.
hardening-check --quiet --nocfprotection build/ktqlist build/ktqprint && echo "hardening: 1 passed, 0 failed" || status=1
echo "== configuring without GoogleTest"
# The tests need it; configuring says what to install or how to go without.
rm -rf build-no-gtest
if out=$(cmake -S . -B build-no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1); then
  echo "configured without GoogleTest although the tests need it"; status=1
elif grep -q 'libgtest-dev' <<<"$out" && grep -q -- '-DBUILD_TESTING=OFF' <<<"$out"; then
  echo "no GoogleTest: 1 passed, 0 failed"
else
  echo "$out" | tail -n 20; status=1
fi
rm -rf build-no-gtest
echo "== the programs against libc++"
scripts/libcxx_check.sh || status=1
echo "== i386: build, tests, the listing of big and late files and the package in a Debian chroot"
scripts/cross_check.sh i386 --package 2>&1 | tee -a "$said" || status=1
echo "== reproducible build"
scripts/repro_check.sh || status=1
echo "== fuzzing"
scripts/fuzz_smoke.sh || status=1
echo "== package"
scripts/package_test.sh 2>&1 | tee -a "$said" || status=1
echo "== left out on this host, as $(id -un)"
# A test skipped in each of the four suites is named once.
left=$(grep -E '^(left out|skipped): ' "$said" | sort | uniq -c | sed -E 's/^ *([0-9]+) (.*)/\2 (\1x)/')
if [ -n "$left" ]; then echo "$left"; else echo "nothing"; fi
exit $status
