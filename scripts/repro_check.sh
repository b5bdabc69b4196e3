#!/usr/bin/env bash
# Builds the programs twice, from two copies of the sources in different
# folders and into build folders of different names (one inside its
# sources, one beside them), and checks that both builds give the same
# programs byte for byte, debug information included. Leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/one/ktq" "$work/second-copy/sources"
for copy in "$work/one/ktq" "$work/second-copy/sources"; do
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - -cf - | tar -xf - -C "$copy"
done

# Without the tests and with GoogleTest out of sight: the programs need none.
build() {  # sources build-folder
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --no-warn-unused-cli >/dev/null
  cmake --build "$2" -j "$jobs" >/dev/null
}
build "$work/one/ktq" "$work/one/ktq/build"
build "$work/second-copy/sources" "$work/second-copy/out-of-tree"

status=0
for program in ktqlist ktqprint; do
  if cmp "$work/one/ktq/build/$program" "$work/second-copy/out-of-tree/$program"; then
    echo "$program: the same in both builds"
  else
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "reproducible: 1 passed, 0 failed" || echo "reproducible: 0 passed, 1 failed"
exit "$status"
