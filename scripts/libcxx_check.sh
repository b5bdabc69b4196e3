#!/usr/bin/env bash
# The programs as clang builds them against LLVM's C++ library (libc++),
# with warnings as errors (scripts/build.sh libcxx), list a folder of 200
# KTQ files, a 3 GiB sparse one among them, with the same bytes and status
# as the release build against libstdc++ (build/, scripts/build.sh
# release). The folder is made inside build-libcxx/ and removed after.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/ktqlist ] || { echo "libc++ check: no build/ktqlist to compare with (scripts/build.sh release)" >&2; exit 1; }
scripts/build.sh libcxx >/dev/null

folder=$(mktemp -d "$PWD/build-libcxx/listing.XXXXXX")
trap 'rm -rf "$folder"' EXIT
for i in $(seq 1 200); do
  name=$(printf 'file%03d.ktq' "$i")
  { head -c 56 /dev/zero; printf 'Description %03d \xe4\xf6\xfc\x01\0' "$i"; } >"$folder/$name"
  TZ=UTC0 touch -d "@$(( 946684800 + i * 7919 * 86400 / 7 ))" "$folder/$name"
done
truncate -s 3G "$folder/file100.ktq"

status=0
list() {
  local end=0
  (cd "$folder" && env -i "LC_ALL=$2" TZ=UTC0 setsid -w "$1" </dev/null 2>&1) || end=$?
  printf '\nstatus %s\n' "$end"
}
for charset in C.UTF-8 C; do
  if cmp -s <(list "$PWD/build/ktqlist" $charset) <(list "$PWD/build-libcxx/ktqlist" $charset); then
    echo "ktqlist with libc++ in $charset: the same bytes as with libstdc++ ($(list "$PWD/build/ktqlist" $charset | wc -c) bytes)"
  else
    echo "ktqlist with libc++ in $charset: FAILED, not the bytes of the libstdc++ build"
    diff -a <(list "$PWD/build/ktqlist" $charset) <(list "$PWD/build-libcxx/ktqlist" $charset) | head -n 20 || true
    status=1
  fi
done
# Neither C++ library is needed at run time, as with libstdc++.
if ldd build-libcxx/ktqlist build-libcxx/ktqprint | grep -E 'libc\+\+|libstdc\+\+|libgcc_s'; then
  echo "libc++ check: a program needs a C++ runtime library"; status=1
fi
[ $status -eq 0 ] && echo "libc++: 1 passed, 0 failed" || echo "libc++: 0 passed, 1 failed"
exit $status
