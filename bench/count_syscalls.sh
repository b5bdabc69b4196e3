#!/usr/bin/env bash
# Counts the system calls ktqlist makes per listed file, and what names
# that do not match cost, with strace. Usage: bench/count_syscalls.sh [ktqlist]
set -euo pipefail
prog=$(realpath "${1:-build/ktqlist}")
command -v strace >/dev/null || { echo "strace is needed (apt-get install strace)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_ktq() {  # dir count prefix
  local i
  for ((i = 1; i <= $2; i++)); do
    { head -c 56 /dev/zero | tr '\0' H; printf 'description %d\0' "$i"; } >"$1/$3$i.ktq"
  done
}
make_other() {  # dir count
  local i
  for ((i = 1; i <= $2; i++)); do : >"$1/other$i.dat"; done
}

# Total system calls of one run, and the count of each call, in a directory.
count() {
  (cd "$1" && strace -f -c -o "$work/trace" setsid "$prog" >/dev/null 2>&1 </dev/null) || true
  awk '$NF ~ /^[a-z_0-9]+$/ && $NF != "total" && $4 ~ /^[0-9]+$/ { n[$NF] = $4 } END { for (c in n) print c, n[c] }' "$work/trace" | sort
}
total() { awk '{ s += $2 } END { print s + 0 }'; }

mkdir "$work/none" "$work/ktq" "$work/mixed"
make_ktq "$work/ktq" 200 f
make_ktq "$work/mixed" 200 f
make_other "$work/mixed" 20000

count "$work/none" >"$work/none.calls"
count "$work/ktq" >"$work/ktq.calls"
count "$work/mixed" >"$work/mixed.calls"
none=$(total <"$work/none.calls")
ktq=$(total <"$work/ktq.calls")
mixed=$(total <"$work/mixed.calls")
getdents_ktq=$(awk '$1 == "getdents64" { print $2 }' "$work/ktq.calls")
getdents_mixed=$(awk '$1 == "getdents64" { print $2 }' "$work/mixed.calls")

echo "system calls, no KTQ file:              $none"
echo "system calls, 200 KTQ files:            $ktq"
echo "per listed file:                        $(awk -v a="$ktq" -v b="$none" 'BEGIN { printf "%.2f", (a - b) / 200 }')"
echo "calls per listed file, by name:"
join -a1 -e0 -o 0,1.2,2.2 "$work/ktq.calls" "$work/none.calls" |
  awk '{ d = $2 - $3; if (d > 0) printf "  %-12s %.2f\n", $1, d / 200 }'
echo "200 KTQ among 20000 other files:        $mixed"
echo "  of which more than without the others: $((mixed - ktq)), getdents64 $getdents_ktq -> $getdents_mixed"
join -a1 -e0 -o 0,1.2,2.2 "$work/mixed.calls" "$work/ktq.calls" |
  awk '{ d = $2 - $3; if (d != 0) printf "  %-12s %+d\n", $1, d }'
