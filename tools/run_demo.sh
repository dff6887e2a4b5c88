#!/usr/bin/env bash
# Writes the demo package, unpacks it with kelbo in a fresh folder and shows what came out.
# Usage: tools/run_demo.sh [BUILD_DIR]   (run from the repository's top folder; default: build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
demo="$(pwd)/demo"
rm -rf "$demo"
mkdir -p "$demo/out" "$demo/out-old"
"$build/make_demo_package" "$demo/package.bin"
echo "Demo package: $demo/package.bin ($(wc -c < "$demo/package.bin") bytes)"
echo

run() {  # run FOLDER [ARGS...]: kelbo on the demo package inside FOLDER, output also kept there
  local folder=$1
  shift
  set +e
  (cd "$folder" && "$build/kelbo" "$demo/package.bin" "$@" > "$demo/$(basename "$folder").txt")
  local status=$?
  set -e
  return $status
}

echo "\$ cd demo/out && kelbo ../package.bin"
status=0
run "$demo/out" || status=$?
cat "$demo/out.txt"
echo "(exit status $status)"
echo
echo "extract.log:"
tr -d '\r' < "$demo/out/extract.log"
echo
echo "Files in demo/out:"
(cd "$demo/out" && for f in *; do printf '  %-14s %8d bytes\n' "$f" "$(wc -c < "$f")"; done)
echo

echo "\$ cd demo/out-old && kelbo ../package.bin /old"
status=0
run "$demo/out-old" /old || status=$?
echo "(exit status $status; the same up to the font scan, which now finds the old-style font too:)"
sed -n '/^Looking for fonts/,$p' "$demo/out-old.txt"

if command -v ilbmtoppm >/dev/null && command -v pnmenlarge >/dev/null &&
  command -v pnmtopng >/dev/null; then
  for f in "$demo"/out/image*.lbm; do
    ilbmtoppm "$f" 2>/dev/null | pnmenlarge 8 2>/dev/null | pnmtopng > "${f%.lbm}.png" 2>/dev/null ||
      rm -f "${f%.lbm}.png"
  done
  echo
  echo "PNG copies of the images, eight times enlarged, are beside them: demo/out/image*.png"
else
  echo
  echo "(Install netpbm to get PNG copies of the images.)"
fi
