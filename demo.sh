#!/usr/bin/env bash
# Builds kelbo, writes the sample package, unpacks it into demo/out and shows the result, with
# PNG previews of the images (`make demo`). First installs with apt-get the Debian packages the
# demo needs that are missing: those marked "demo" in tools/packages.txt.
# Arguments go to make, for example ./demo.sh JOBS=1
set -euo pipefail
cd "$(dirname "$0")"
tools/install_packages.sh demo
make demo "$@"
