#!/usr/bin/env bash
# ktqlist beside `ls -l -- *.ktq` in three directories: 200 KTQ files
# alone, among 20,000 other files, and among 200,000. Reports the median
# wall time (hyperfine), the system calls (strace -c) and the peak memory
# (/usr/bin/time), as a Markdown table. Calls per listed file are what the
# 200 KTQ files add to a run in the same directory without them in bench/results.md; with
# --update-readme also under Performance in README.md.
# Usage: bench/compare_ls.sh [--update-readme] [ktqlist]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
update_readme=0
if [ "${1:-}" = "--update-readme" ]; then update_readme=1; shift; fi
prog=$(realpath "${1:-build/ktqlist}")
for tool in hyperfine strace /usr/bin/time setsid; do
  command -v "$tool" >/dev/null || { echo "$tool is needed: scripts/setup.sh bench" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_dir() {  # name others [ktq files]
  local dir="$work/$1" i
  mkdir "$dir"
  for ((i = 1; i <= ${3:-200}; i++)); do
    { head -c 56 /dev/zero | tr '\0' H; printf 'description of file %d\0' "$i"; } >"$dir/f$i.ktq"
  done
  (cd "$dir" && seq 1 "$2" | sed 's/^/other/; s/$/.dat/' | xargs -r touch)
}

calls() {  # total system calls of the command, all processes counted
  strace -f -c -o "$work/trace" "$@" >/dev/null 2>&1 </dev/null || true
  awk '$NF ~ /^[a-z_0-9]+$/ && $NF != "total" && $4 ~ /^[0-9]+$/ { s += $4 } END { print s + 0 }' "$work/trace"
}
peak_kb() {
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1 </dev/null || true
  tail -n 1 "$work/time"
}
median_ms() {  # command-name csv-file
  awk -F, -v want="$1" 'NR > 1 && $1 == want { printf "%.2f", $4 * 1000 }' "$2"
}

ls_cmd='ls -l -- *.ktq'
rows=""
for spec in "200 KTQ files alone:0" "200 among 20,000 others:20000" "200 among 200,000 others:200000"; do
  label=${spec%%:*}
  others=${spec##*:}
  name="d$others"
  make_dir "$name" "$others"
  make_dir "empty$others" "$others" 0  # the same without the KTQ files
  cd "$work/$name"
  runs=30
  [ "$others" -ge 200000 ] && runs=15
  # No controlling terminal: ktqlist does not pause.
  setsid -w hyperfine --style none --warmup 3 --runs "$runs" \
    --command-name ktqlist --command-name ls \
    --export-csv "$work/$name.csv" "$prog" "$ls_cmd" >/dev/null </dev/null
  k_ms=$(median_ms ktqlist "$work/$name.csv")
  l_ms=$(median_ms ls "$work/$name.csv")
  k_calls=$(calls setsid -w "$prog")
  l_calls=$(calls setsid -w sh -c "exec $ls_cmd")
  cd "$work/empty$others"
  k_base=$(calls setsid -w "$prog")
  l_base=$(calls setsid -w sh -c "exec $ls_cmd")
  cd "$work/$name"
  k_kb=$(peak_kb setsid -w "$prog")
  l_kb=$(peak_kb setsid -w sh -c "exec $ls_cmd")
  cd "$root"
  ratio=$(awk -v a="$k_ms" -v b="$l_ms" 'BEGIN { printf "%.2f", a / b }')
  per() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (a - b) / 200 }'; }
  rows+="| $label | $k_ms ms | $l_ms ms | $ratio | $(per "$k_calls" "$k_base") | $k_calls | $(per "$l_calls" "$l_base") | $l_calls | $k_kb KiB | $l_kb KiB |"$'\n'
done

{
  echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores ($(uname -m)), $(hyperfine --version)."
  echo
  echo "| directory | ktqlist median | ls -l median | ktqlist / ls | ktqlist calls per listed file | ktqlist calls in all | ls -l calls per listed file | ls -l calls in all | ktqlist peak memory | ls -l peak memory |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  printf '%s' "$rows"
} >bench/results.md
cat bench/results.md

if [ "$update_readme" -eq 1 ]; then
  awk -v table="bench/results.md" '
    /<!-- performance:start -->/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
    /<!-- performance:end -->/ { skip = 0 }
    !skip { print }' README.md >"$work/README.md"
  cp "$work/README.md" README.md
fi
