#!/usr/bin/env bash
# Builds kelbo and runs every test (`make test`): the unit and end-to-end tests, the image
# decoding judged by netpbm, the formatting check, the manual page and the installation. First
# installs with apt-get the Debian packages the tests need that are missing: those marked "test"
# in tools/packages.txt. A test that cannot run fails; none is skipped, but for the vector code of
# a width the processor lacks, which is said untested.
# Arguments go to make, for example ./test.sh CMAKE_FLAGS=-DKELBO_WERROR=ON
set -euo pipefail
cd "$(dirname "$0")"
tools/install_packages.sh test
export KELBO_REQUIRE_DECODER=1  # no netpbm decoder: the image-decoding tests fail, not skip
log=$(mktemp)
trap 'rm -f "$log"' EXIT
make test "$@" 2>&1 | tee "$log"
# Every test must run, but for the vector code of a width the processor lacks, which its test
# says untested (KernelAtWidth, BitOffsets).
skipped=$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
  grep -v -E 'KernelAtWidth|BitOffsets' || true)
if [ -n "$skipped" ]; then
  echo "test.sh: these tests did not run; every test must run:" >&2
  echo "$skipped" >&2
  exit 1
fi
