#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage from a copy of the
# sources, checks it with lintian (no error, no warning) and
# hardening-check, installs it with apt, runs both programs from PATH
# (ktqlist with no terminal, ktqprint against the tests' private
# scheduler) and its installed-package tests (autopkgtest), and removes
# the package again. Needs the release build's
# tests (scripts/build.sh). As a user other than root it builds and checks
# the package and says what it leaves out: installing it, and all that
# needs it installed. Leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."
root=no
[ "$(id -u)" -eq 0 ] && root=yes

work=$(mktemp -d)
# The tests that drop root run the built programs as another user.
chmod 755 "$work"
# What the tools and the tests write for a while (lintian's caches among it)
# goes there too.
export TMPDIR=$work
cleanup() {
  if [ "$root" = yes ] && dpkg -s ktq >/dev/null 2>&1; then apt-get remove -y -q ktq >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package is built from the files git knows (committed or not), the
# way a fresh clone has them, outside this tree: the build's own files
# and the results then land in the scratch folder.
mkdir "$work/ktq"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - | tar -xf - -C "$work/ktq"
# The build runs the tests too, on the distribution's build of the programs,
# as many at once as this run may use processors (debhelper would count
# the machine's, whatever the run is bound to).
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac
if ! (cd "$work/ktq" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
  # Each failed test's own output (the tests run verbose: "N: ..."), then
  # the end of the build.
  for n in $(sed -n 's/^[[:space:]]*\([0-9]\+\) - .*(\(Failed\|Timeout\|Not Run\|SEGFAULT\|Subprocess aborted\).*/\1/p' "$work/build.log"); do
    grep -E "^$n: " "$work/build.log" | grep -vE "^$n: [DIW] \[" >&2 || true
  done
  tail -n 60 "$work/build.log" >&2
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi
deb=$(ls "$work"/ktq_*_*.deb)
echo "built $(basename "$deb")"

grep -E '^(100% tests passed|[0-9]+% tests passed|tests not run)' "$work/build.log" || true
tags=$(lintian "$work"/ktq_*.changes "$deb" 2>&1 | grep -v '^running with root' || true)
[ -z "$tags" ] || echo "$tags"
if grep -qE '^[EW]: ' <<<"$tags"; then echo "lintian found errors or warnings" >&2; exit 1; fi
echo "lintian: no error, no warning"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libcups2; do
  grep -q "$needed" <<<"$depends" || { echo "missing dependency on $needed" >&2; exit 1; }
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/ktqlist ./usr/bin/ktqprint ./usr/share/man/man1/ktqlist.1.gz \
            ./usr/share/man/man1/ktqprint.1.gz ./usr/share/doc/ktq/copyright \
            ./usr/share/doc/ktq/changelog.gz; do
  grep -q " $path\$" <<<"$contents" || { echo "package lacks $path" >&2; exit 1; }
done
dpkg-deb -x "$deb" "$work/unpacked"
# Control flow protection needs a runtime built for it, which Debian 12's is not.
hardening-check --nocfprotection "$work"/unpacked/usr/bin/ktqlist "$work"/unpacked/usr/bin/ktqprint

if [ "$root" != yes ]; then
  # Built and checked; the rest needs the package installed, and that root.
  echo "left out: installing the package, its programs from PATH and its installed-package tests (installing needs root)"
  echo "package: 1 passed, 0 failed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
if dpkg -s ktq >/dev/null 2>&1; then apt-get remove -y -q ktq >/dev/null; fi
apt-get install -y -q "$deb" >/dev/null

ktqlist_path=$(command -v ktqlist)
ktqprint_path=$(command -v ktqprint)
echo "installed: $ktqlist_path $ktqprint_path"

# The installed programs through the same end-to-end tests as the built ones.
KTQLIST="$ktqlist_path" build/tests/ktqlist_tests --gtest_brief=1 --gtest_filter='KtqlistWithoutTerminal.*'
KTQPRINT="$ktqprint_path" build/tests/ktqprint_tests --gtest_brief=1 \
  --gtest_filter='Ktqprint.PrintsTheExactListThroughTheScheduler:Ktqprint.NoKtqFileSendsNoJob'

# And the samples, as a user would see them.
(cd samples && setsid ktqlist </dev/null) >"$work/samples.txt" 2>&1
grep -q '7 \*.KTQ files found in' "$work/samples.txt" || {
  echo "installed ktqlist did not list the samples" >&2; cat "$work/samples.txt" >&2; exit 1; }

# The package's own installed-package tests, as the distribution's CI runs
# them (debian/tests, with the null runner: on this machine).
mkdir "$work/tests-src"
cp -r "$work/ktq/debian" "$work/tests-src/"
if ! autopkgtest "$deb" "$work/tests-src" -- null >"$work/autopkgtest.log" 2>&1; then
  tail -n 60 "$work/autopkgtest.log" >&2
  echo "autopkgtest failed" >&2
  exit 1
fi
sed -n '/@@@@ summary/,$p' "$work/autopkgtest.log" | grep -E '^[a-z-]+ +(PASS|FAIL|SKIP)' || true

apt-get remove -y -q ktq >/dev/null
if command -v ktqlist >/dev/null; then echo "ktqlist still installed after removal" >&2; exit 1; fi
echo "package: 1 passed, 0 failed"
