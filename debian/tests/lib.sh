# Shared by the installed-package tests: a folder of KTQ files made here,
# and the checks of what a program gave.

# The folder the test works in, open to every user.
work=$(mktemp -d "${AUTOPKGTEST_TMP:-${TMPDIR:-/tmp}}/ktq.XXXXXX")
chmod 755 "$work"
export TZ=UTC HOME="$work"
failures=0

# make_ktq NAME DESCRIPTION STAMP: a KTQ file whose description at byte 56
# is DESCRIPTION and its NUL, last changed at STAMP (UTC).
make_ktq() {
  { printf '%56s' '' | tr ' ' H; printf '%s\0' "$2"; } >"$1"
  touch -d "$3" "$1"
}

# check WHAT EXPECTED_FILE GOT_FILE: the bytes are the same.
check() {
  if cmp -s "$2" "$3"; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    echo "  expected:"; od -c "$2" | sed 's/^/    /'
    echo "  got:"; od -c "$3" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

# check_status WHAT EXPECTED GOT
check_status() {
  if [ "$2" = "$3" ]; then
    echo "ok: $1 (status $3)"
  else
    echo "FAILED: $1: status $3, expected $2"
    failures=$((failures + 1))
  fi
}

# run_in DIR OUT ERR PROGRAM [ARG...]: the program with no terminal (a
# session of its own) and no input, its status in $status.
run_in() {
  dir=$1 out=$2 err=$3
  shift 3
  status=0
  (cd "$dir" && setsid -w "$@" </dev/null >"$out" 2>"$err") || status=$?
}

finish() {
  rm -rf "$work"
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
