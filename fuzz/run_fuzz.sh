#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: run_fuzz.sh BUILD_FOLDER TARGET SECONDS
#   kelbo_fuzz     the whole run over packages; seeds from the package builder and the demo
#                  generator, dictionary fuzz/kelbo.dict
#   image_fuzz     kelbo-pack's picture readers and encoder; seeds from make_image_seeds
#   language_fuzz  kelbo-pack's language file decoder; dictionary fuzz/language.dict
#   pack_fuzz      kelbo-pack's whole path over the demo package's folder with the input's
#                  edits; dictionary fuzz/language.dict
#   po_fuzz        kelbo-pack's PO reader over any file, and the PO export read back;
#                  dictionary fuzz/po.dict
# The corpus grows in BUILD_FOLDER/TARGET-corpus across runs. Any crash, leak, timeout or
# sanitizer report ends the run with a non-zero status and leaves the input in
# BUILD_FOLDER/TARGET-artifacts.
set -euo pipefail
usage="usage: run_fuzz.sh BUILD_FOLDER TARGET SECONDS"
build=${1:?$usage}
target=${2:?$usage}
seconds=${3:?$usage}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)

seeds="$build/$target-seeds"
corpus="$build/$target-corpus"
artifacts="$build/$target-artifacts"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
options=()
case "$target" in
  kelbo_fuzz)
    "$build/fuzz/make_fuzz_seeds" "$seeds"
    "$build/make_demo_package" "$seeds/demo.bin"
    options=(-max_len=65536 -timeout=60 -malloc_limit_mb=256 -dict="$root/fuzz/kelbo.dict")
    ;;
  image_fuzz)
    "$build/fuzz/make_image_seeds" "$seeds"
    options=(-max_len=16384 -timeout=20 -malloc_limit_mb=512)
    ;;
  language_fuzz)
    options=(-max_len=16384 -timeout=20 -malloc_limit_mb=512 -dict="$root/fuzz/language.dict")
    ;;
  pack_fuzz)
    options=(-max_len=4096 -timeout=60 -malloc_limit_mb=512 -dict="$root/fuzz/language.dict")
    ;;
  po_fuzz)
    options=(-max_len=8192 -timeout=20 -malloc_limit_mb=512 -dict="$root/fuzz/po.dict")
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac

log="$build/$target.log"
set +e
"$build/fuzz/$target" \
  -max_total_time="$seconds" \
  -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" \
  -print_final_stats=1 \
  "${options[@]}" \
  "$corpus" "$seeds" >"$log" 2>&1
status=$?
set -e
grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added|stat::peak_rss_mb)' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "$target failed (status $status); the end of $log:"
  tail -n 60 "$log"
  exit 1
fi
echo "$target passed: no crash, leak, timeout or sanitizer report in ${seconds} s"
