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
# installed, used and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

status=0
for kind in release asan clang-asan o3; do
  echo "== $kind build"
  scripts/build.sh "$kind"
  dir=build; [ "$kind" != release ] && dir=build-$kind
  echo "== $kind tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
echo "== helper threads under ThreadSanitizer"
scripts/tsan_check.sh || status=1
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
scripts/cross_check.sh i386 --package || status=1
echo "== reproducible build"
scripts/repro_check.sh || status=1
echo "== fuzzing"
scripts/fuzz_smoke.sh || status=1
echo "== package"
scripts/package_test.sh || status=1
exit $status
