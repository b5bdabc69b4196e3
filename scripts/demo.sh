#!/usr/bin/env bash
# Sets up, builds, and shows the list of the sample KTQ files.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what building and running takes: the tests' tools are test.sh's.
scripts/setup.sh build
scripts/build.sh programs >/dev/null

# git keeps no modification times; give the samples theirs.
touch -d '1989-01-05 14:23:08' samples/LETTERS.KTQ
touch -d '1989-11-30 09:05:00' samples/budget89.ktq
touch -d '1994-06-17 18:40:00' samples/Recipes.ktq
touch -d '2003-03-01 07:15:00' samples/club.ktq
touch -d '2007-12-24 23:59:30' samples/x.ktq
touch -d '1999-12-31 12:00:00' samples/inventory.ktq
touch -d '2026-02-14 10:30:00' samples/notes.ktq

cd samples
exec ../build-programs/ktqlist
