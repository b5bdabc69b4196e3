#!/usr/bin/env bash
# Configures and builds one tree, with warnings as errors: build/ (release,
# optimised with debug information), with "asan" build-asan/ with
# AddressSanitizer and UndefinedBehaviorSanitizer, with "o3" build-o3/ (the
# fully optimised Release build, where the compiler warns the most), with
# "clang-asan" build-clang-asan/ with both sanitizers as clang builds them
# (its own warnings, its own checks and its own way of saying which are on),
# with "tsan" build-tsan/ with ThreadSanitizer (scripts/tsan_check.sh runs
# it), with "programs" build-programs/ the two programs alone, without the tests
# and so without GoogleTest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
case "${1:-release}" in
  release) dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKTQ_SANITIZE=ON) ;;
  o3) dir=build-o3; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  clang-asan) dir=build-clang-asan
    flags=(-DCMAKE_BUILD_TYPE=Debug -DKTQ_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++) ;;
  programs) dir=build-programs; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF) ;;
  libcxx) dir=build-libcxx
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++) ;;
  tsan) dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTQ_SANITIZE_THREAD=ON) ;;
  *) echo "usage: $0 [release|asan|o3|clang-asan|tsan|programs|libcxx]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -DKTQ_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
