#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build, then the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer.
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
exit $status
