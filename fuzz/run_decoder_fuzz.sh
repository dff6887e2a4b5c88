#!/usr/bin/env bash
# Runs one of kelbo-pack's decoder fuzz targets for a bounded time:
#   run_decoder_fuzz.sh BUILD_FOLDER TARGET SECONDS [DICTIONARY]
# TARGET is image_fuzz (seeded by make_image_seeds) or language_fuzz. The corpus grows in
# BUILD_FOLDER/TARGET-corpus across runs. Any crash, leak, timeout or sanitizer report ends the
# run with a non-zero status and leaves the input in BUILD_FOLDER/TARGET-artifacts.
set -euo pipefail
build=${1:?usage: run_decoder_fuzz.sh BUILD_FOLDER TARGET SECONDS [DICTIONARY]}
target=${2:?usage: run_decoder_fuzz.sh BUILD_FOLDER TARGET SECONDS [DICTIONARY]}
seconds=${3:-60}
dict=${4:-}
build=$(cd "$build" && pwd)

seeds="$build/$target-seeds"
corpus="$build/$target-corpus"
artifacts="$build/$target-artifacts"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
if [ "$target" = image_fuzz ]; then
  "$build/fuzz/make_image_seeds" "$seeds"
fi
extra=()
if [ -n "$dict" ]; then
  extra+=(-dict="$dict")
fi

log="$build/$target.log"
set +e
"$build/fuzz/$target" \
  -max_total_time="$seconds" \
  -max_len=16384 \
  -timeout=20 \
  -rss_limit_mb=2048 \
  -malloc_limit_mb=512 \
  -artifact_prefix="$artifacts/" \
  -print_final_stats=1 \
  "${extra[@]}" \
  "$corpus" "$seeds" >"$log" 2>&1
status=$?
set -e
grep -E '^(stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "$target failed (status $status); the end of $log:"
  tail -n 60 "$log"
  exit 1
fi
echo "$target passed: no crash, leak, timeout or sanitizer report in ${seconds} s"
