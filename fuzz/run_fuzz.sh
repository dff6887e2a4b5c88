#!/usr/bin/env bash
# Runs the fuzz target for a bounded time: run_fuzz.sh BUILD_FOLDER SECONDS
# Seeds come from the package builder and the demo generator; the corpus grows in
# BUILD_FOLDER/fuzz-corpus across runs. Any crash, leak, timeout or sanitizer report ends the
# run with a non-zero status and leaves the input in BUILD_FOLDER/fuzz-artifacts.
set -euo pipefail
build=${1:?usage: run_fuzz.sh BUILD_FOLDER SECONDS}
seconds=${2:-120}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)

seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/fuzz/make_fuzz_seeds" "$seeds"
"$build/make_demo_package" "$seeds/demo.bin"

log="$build/fuzz.log"
set +e
"$build/fuzz/kelbo_fuzz" \
  -max_total_time="$seconds" \
  -max_len=65536 \
  -timeout=60 \
  -rss_limit_mb=2048 \
  -malloc_limit_mb=256 \
  -dict="$root/fuzz/kelbo.dict" \
  -artifact_prefix="$artifacts/" \
  -print_final_stats=1 \
  "$corpus" "$seeds" >"$log" 2>&1
status=$?
set -e
grep -E '^(stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "fuzzing failed (status $status); the end of $log:"
  tail -n 60 "$log"
  exit 1
fi
echo "fuzzing passed: no crash, leak, timeout or sanitizer report in ${seconds} s"
