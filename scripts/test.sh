#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build and its tests,
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the
# fuzz targets for a bounded time, and (as root) the Debian package
# installed, used and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

status=0
for kind in release asan; do
  echo "== $kind build"
  scripts/build.sh "$kind"
  dir=build; [ "$kind" = asan ] && dir=build-asan
  echo "== $kind tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
echo "== fuzzing"
scripts/fuzz_smoke.sh || status=1
echo "== package"
scripts/package_test.sh || status=1
exit $status
