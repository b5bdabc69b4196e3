#!/bin/sh
# help2man makes a manual page from each program's --help and --version:
# its release and its options, with their words, are those of our page.
# Arguments: pairs of a program and its manual page.
set -u
status=0
# The options of a page, one "option: words" a line: a tagged paragraph
# whose tag is an option, in either way of writing the tag.
options_of() {
  sed -e 's/\\fB//g; s/\\fR//g; s/\\-/-/g' "$1" |
    awk 'prev == ".TP" && /^(\.B )?-/ { sub(/^\.B /, ""); tag = $0; getline; print tag ": " $0 } { prev = $0 }'
}
release_of() { sed -n '1,/^\.TH/s/^\.TH .*"\(ktq [^"]*\)".*/\1/p' "$1"; }
while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  made=$(mktemp)
  if ! help2man --no-info -N -o "$made" "$program" 2>&1; then
    echo "help2man could not read $program"; status=1
  fi
  if [ "$(release_of "$made")" != "$(release_of "$page")" ] || [ -z "$(release_of "$page")" ]; then
    echo "$page names release '$(release_of "$page")', help2man '$(release_of "$made")'"; status=1
  fi
  if [ "$(options_of "$made")" != "$(options_of "$page")" ] || [ -z "$(options_of "$page")" ]; then
    echo "$page and $program --help list other options:"
    options_of "$page"; echo "--"; options_of "$made"; status=1
  fi
  rm -f "$made"
  echo "$page: as help2man makes it from $program"
done
exit $status
