#!/usr/bin/env bash
# Writes the demo package, unpacks it with kelbo in a fresh folder and shows what came out.
set -euo pipefail
build=${1:-build}
root=$(pwd)
demo="$root/demo"
rm -rf "$demo"
mkdir -p "$demo/out"
"$build/make_demo_package" "$demo/package.bin"
cd "$demo/out"
set +e
"$root/$build/kelbo" "$demo/package.bin" | tee "$demo/stdout.txt"
status=${PIPESTATUS[0]}
set -e
echo
echo "exit status: $status"
echo
echo "extract.log:"
tr -d '\r' < extract.log
echo
echo "files written in $demo/out:"
ls -l
if command -v ilbmtoppm >/dev/null 2>&1 && command -v pnmtopng >/dev/null 2>&1; then
  for f in image*.lbm; do
    [ -s "$f" ] || continue
    ilbmtoppm "$f" 2>/dev/null | pnmtopng > "${f%.lbm}.png" 2>/dev/null || rm -f "${f%.lbm}.png"
  done
  ls ./*.png >/dev/null 2>&1 && echo "PNG copies of the images are beside them."
fi
