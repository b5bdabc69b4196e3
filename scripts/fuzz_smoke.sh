#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays their kept inputs, then
# fuzzes each for a bounded time (FUZZ_SECONDS, 60 by default), as many
# at once as there are processors. New inputs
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
# Each fuzzer takes one processor: as many run at once as there are, each
# for its whole time, and their reports follow in order.
targets=(format_date_time key_decode description printer_answer printer_uri)
fuzz() {  # target
  local status=0
  build-fuzz/fuzz/${1}_fuzz -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/${1}-" \
    "$scratch/$1" "fuzz/corpus/$1" >"$scratch/$1.log" 2>&1 || status=$?
  echo "$status" >"$scratch/$1.status"
}
running=0
for target in "${targets[@]}"; do
  mkdir "$scratch/$target"
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  echo "== fuzzing $target for ${seconds}s"
  fuzz "$target" &
  running=$((running + 1))
done
wait
passed=0
failed=0
for target in "${targets[@]}"; do
  if [ "$(cat "$scratch/$target.status")" = 0 ]; then
    passed=$((passed + 1))
    echo "$target: $(grep -E 'stat::number_of_executed_units' "$scratch/$target.log" || true)"
  else
    failed=$((failed + 1))
    echo "$target:"; tail -n 40 "$scratch/$target.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
