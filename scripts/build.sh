#!/usr/bin/env bash
# Configures and builds one tree, with warnings as errors: build/ (release,
# optimised with debug information), with "asan" build-asan/ with
# AddressSanitizer and UndefinedBehaviorSanitizer, with "o3" build-o3/ (the
# fully optimised Release build, where the compiler warns the most), with
# "tsan" build-tsan/ with ThreadSanitizer (scripts/tsan_check.sh runs it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
case "${1:-release}" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKTQ_SANITIZE=ON) ;;
  o3) dir=build-o3; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  tsan) dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTQ_SANITIZE_THREAD=ON) ;;
  *) echo "usage: $0 [release|asan|o3|tsan]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -DKTQ_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
