#!/bin/sh
# The manual pages render without a single warning.
set -u
status=0
for page in "$@"; do
  out=$(groff -man -ww -z "$page" 2>&1) || status=1
  [ -z "$out" ] || { echo "$page (groff):"; echo "$out"; status=1; }
  if command -v mandoc >/dev/null 2>&1; then
    out=$(mandoc -T lint -W warning "$page" 2>&1) || status=1
    [ -z "$out" ] || { echo "$page (mandoc):"; echo "$out"; status=1; }
  fi
  echo "$page: checked"
done
exit $status
