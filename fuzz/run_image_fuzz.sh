#!/usr/bin/env bash
# Runs the picture fuzz target for a bounded time: run_image_fuzz.sh BUILD_FOLDER SECONDS
# Seeds come from make_image_seeds; the corpus grows in BUILD_FOLDER/image-fuzz-corpus across
# runs. Any crash, leak, timeout or sanitizer report ends the run with a non-zero status and
# leaves the input in BUILD_FOLDER/image-fuzz-artifacts.
set -euo pipefail
build=${1:?usage: run_image_fuzz.sh BUILD_FOLDER SECONDS}
seconds=${2:-60}
build=$(cd "$build" && pwd)

seeds="$build/image-fuzz-seeds"
corpus="$build/image-fuzz-corpus"
artifacts="$build/image-fuzz-artifacts"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/fuzz/make_image_seeds" "$seeds"

log="$build/image-fuzz.log"
set +e
"$build/fuzz/image_fuzz" \
  -max_total_time="$seconds" \
  -max_len=16384 \
  -timeout=20 \
  -rss_limit_mb=2048 \
  -malloc_limit_mb=512 \
  -artifact_prefix="$artifacts/" \
  -print_final_stats=1 \
  "$corpus" "$seeds" >"$log" 2>&1
status=$?
set -e
grep -E '^(stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "picture fuzzing failed (status $status); the end of $log:"
  tail -n 60 "$log"
  exit 1
fi
echo "picture fuzzing passed: no crash, leak, timeout or sanitizer report in ${seconds} s"
