#!/usr/bin/env bash
# Builds the Debian package from the release build, installs it with apt,
# runs both programs from PATH (ktqlist with no terminal, ktqprint against
# the tests' private scheduler), and removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: installing a package needs root; not run"
  exit 0
fi

rm -f build/ktq_*.deb
(cd build && cpack -G DEB >/dev/null 2>&1)
deb=$(ls build/ktq_*.deb)
echo "built $deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libcups2; do
  grep -q "$needed" <<<"$depends" || { echo "missing dependency on $needed" >&2; exit 1; }
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/ktqlist ./usr/bin/ktqprint ./usr/share/man/man1/ktqlist.1 \
            ./usr/share/man/man1/ktqprint.1 ./usr/share/doc/ktq/copyright; do
  grep -q " $path\$" <<<"$contents" || { echo "package lacks $path" >&2; exit 1; }
done

export DEBIAN_FRONTEND=noninteractive
dpkg -s ktq >/dev/null 2>&1 && apt-get remove -y -q ktq >/dev/null
apt-get install -y -q "$(realpath "$deb")" >/dev/null
trap 'apt-get remove -y -q ktq >/dev/null' EXIT

ktqlist_path=$(command -v ktqlist)
ktqprint_path=$(command -v ktqprint)
echo "installed: $ktqlist_path $ktqprint_path"

# The installed programs through the same end-to-end tests as the built ones.
KTQLIST="$ktqlist_path" build/tests/ktqlist_tests --gtest_brief=1 --gtest_filter='KtqlistWithoutTerminal.*'
KTQPRINT="$ktqprint_path" build/tests/ktqprint_tests --gtest_brief=1 \
  --gtest_filter='Ktqprint.PrintsTheExactListThroughTheScheduler:Ktqprint.NoKtqFileSendsNoJob'

# And the samples, as a user would see them.
(cd samples && setsid ktqlist </dev/null) >/tmp/ktq-package-samples.txt 2>&1
grep -q '7 \*.KTQ files found in' /tmp/ktq-package-samples.txt || {
  echo "installed ktqlist did not list the samples" >&2; cat /tmp/ktq-package-samples.txt >&2; exit 1; }

apt-get remove -y -q ktq >/dev/null
trap - EXIT
if command -v ktqlist >/dev/null; then echo "ktqlist still installed after removal" >&2; exit 1; fi
echo "package: 1 passed, 0 failed"
