#!/usr/bin/env bash
# Builds kelbo and runs every test (`make test`): the unit and end-to-end tests, the image
# decoding judged by netpbm, the formatting check, the manual page and the installation. First
# installs with apt-get the Debian packages the tests need that are missing: those marked "test"
# in tools/packages.txt. A test that cannot run fails; none is skipped.
# Arguments go to make, for example ./test.sh CMAKE_FLAGS=-DKELBO_WERROR=ON
set -euo pipefail
cd "$(dirname "$0")"
tools/install_packages.sh test
export KELBO_REQUIRE_DECODER=1  # no netpbm decoder: the image-decoding tests fail, not skip
log=$(mktemp)
trap 'rm -f "$log"' EXIT
make test "$@" 2>&1 | tee "$log"
if grep -q '^The following tests did not run:' "$log"; then
  echo "test.sh: the tests listed above did not run; every test must run" >&2
  exit 1
fi
