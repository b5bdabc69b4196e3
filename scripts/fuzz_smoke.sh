#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays their kept inputs, then
# fuzzes each for a bounded time (FUZZ_SECONDS, 60 by default). New inputs
# go to a scratch folder; a crash leaves its input in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-fuzz -DKTQ_FUZZ=ON -DBUILD_TESTING=OFF -DKTQ_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-fuzz -j "$jobs"

# Everything the targets write (the description target's input file among
# it) goes to the scratch folder, which goes at the end.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
ctest --test-dir build-fuzz --output-on-failure

mkdir -p build-fuzz/findings
passed=0
failed=0
for target in format_date_time key_decode description printer_answer printer_uri; do
  mkdir "$scratch/$target"
  echo "== fuzzing $target for ${seconds}s"
  if build-fuzz/fuzz/${target}_fuzz -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="build-fuzz/findings/${target}-" \
       "$scratch/$target" "fuzz/corpus/$target" >"$scratch/$target.log" 2>&1; then
    passed=$((passed + 1))
    grep -E 'stat::number_of_executed_units' "$scratch/$target.log" || true
  else
    failed=$((failed + 1))
    tail -n 40 "$scratch/$target.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
