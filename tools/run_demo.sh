#!/usr/bin/env bash
# Writes the demo package, unpacks it with kelbo in a fresh folder and shows what came out;
# then edits one string, translates one through a PO file and edits one icon, packs the folder
# with kelbo-pack and unpacks the result; kelbo-diff tells what changed between the two packages,
# draws the changed images and writes its page, and kelbo draws the contact sheet of the demo
# package; last, a Polish translation (in place of Russian) is carried to the demo firmware's next
# version with gettext's msgmerge.
# Usage: tools/run_demo.sh [BUILD_DIR]   (run from the repository's top folder; default: build)
# Exit status: 0 the demo ran; 2 a usage error; any other, that of the step that failed.
set -euo pipefail
# -h and --help print the usage; any other option is refused; -- ends the options.
case "${1:-}" in
  -h | --help)
    printf '%s\n%s\n%s\n' 'usage: tools/run_demo.sh [BUILD_DIR]' \
      'Builds the demo package, unpacks it, edits and packs it back, and carries a translation to its next version.' \
      'Exit status: 0 the demo ran; 2 a usage error; any other, that of the step that failed.'
    exit 0
    ;;
  --) shift ;;
  -*)
    printf '%s\n%s\n' "run_demo.sh: unknown option '$1'" 'usage: tools/run_demo.sh [BUILD_DIR]' >&2
    exit 2
    ;;
esac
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

netpbm=no
if command -v ilbmtoppm >/dev/null && command -v pnmenlarge >/dev/null &&
  command -v pnmtopng >/dev/null && command -v pnminvert >/dev/null; then
  netpbm=yes
fi

# The previews stand apart, so that demo/out holds only what kelbo wrote and stays packable.
if [ "$netpbm" = yes ]; then
  mkdir -p "$demo/preview"
  for f in "$demo"/out/image*.lbm; do
    png="$demo/preview/$(basename "${f%.lbm}").png"
    ilbmtoppm "$f" 2>/dev/null | pnmenlarge 8 2>/dev/null | pnmtopng > "$png" 2>/dev/null ||
      rm -f "$png"
  done
  echo
  echo "PNG copies of the images, eight times enlarged: demo/preview/image*.png"
else
  echo
  echo "(Install netpbm to get PNG copies of the images and to edit an icon below.)"
fi

# The way back: a copy of the unpacked folder with one string, one translation and one icon
# edited.
echo
echo "\$ cp -r demo/out demo/edit"
cp -r "$demo/out" "$demo/edit"
echo "\$ kelbo-pack --room demo/package.bin demo/edit     # each language's room"
"$build/kelbo-pack" --room "$demo/package.bin" "$demo/edit"
echo "\$ sed -i 's/^Videos\\\\0/Movies\\\\0/' demo/edit/lang_001.txt     # one string"
sed -i 's/^Videos\\0/Movies\\0/' "$demo/edit/lang_001.txt"
edited="lang_001.txt"
# A translator's PO file for German, as a PO editor leaves it: an entry per string changed (the
# others stay as they are), found by msgctxt, the string's number.
echo "\$ cat demo/edit/lang_002.po     # one German string, through a PO file"
cat > "$demo/edit/lang_002.po" <<'PO'
msgid ""
msgstr ""
"Project-Id-Version: package.bin\n"
"Language: de\n"
"MIME-Version: 1.0\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"

#: lang_002.txt:22
msgctxt "22"
msgid "Videos"
msgstr "Filme"
PO
cat "$demo/edit/lang_002.po"
edited="$edited lang_002.txt"
if [ "$netpbm" = yes ]; then
  echo "\$ ilbmtoppm demo/edit/image010.lbm | pnminvert | pnmtopng > demo/edit/image010.png   # one icon"
  ilbmtoppm "$demo/edit/image010.lbm" 2>/dev/null | pnminvert | pnmtopng > "$demo/edit/image010.png" 2>/dev/null
  edited="$edited image010.lbm"
fi
echo "\$ kelbo-pack demo/package.bin demo/edit demo/package-edited.bin"
"$build/kelbo-pack" "$demo/package.bin" "$demo/edit" "$demo/package-edited.bin"
mkdir -p "$demo/out-edited"
echo "\$ cd demo/out-edited && kelbo ../package-edited.bin"
(cd "$demo/out-edited" && "$build/kelbo" ../package-edited.bin > "$demo/out-edited.txt")
echo "Files that differ between demo/out and demo/out-edited:"
for f in "$demo"/out/*; do
  name=$(basename "$f")
  [ "$name" != extract.record ] || continue  # kelbo's note of its own run: the times differ
  cmp -s "$f" "$demo/out-edited/$name" || echo "  $name"
done
echo "(expected: $edited, and fw_all.bin, which holds them)"

echo
echo "\$ kelbo-diff --sheet demo/changes.png demo/package.bin demo/package-edited.bin"
status=0
"$build/kelbo-diff" --sheet "$demo/changes.png" "$demo/package.bin" "$demo/package-edited.bin" ||
  status=$?
echo "(exit status $status: the packages differ; demo/changes.png shows each changed image, old,"
echo " new and the new one with the differing pixels in red)"
echo
echo "\$ cd demo && kelbo-diff --html changes.html package.bin package-edited.bin > /dev/null"
status=0
(cd "$demo" && "$build/kelbo-diff" --html changes.html package.bin package-edited.bin > /dev/null) ||
  status=$?
echo "(exit status $status; demo/changes.html: the same report as one page for a browser, with the"
echo " changed strings old beside new and the changed image's pictures)"
echo
echo "\$ kelbo --sheet demo/sheet.png demo/package.bin     # every image in one picture"
"$build/kelbo" --sheet "$demo/sheet.png" "$demo/package.bin"
echo "demo/sheet.png: $(wc -c < "$demo/sheet.png") bytes"

# A translation through two firmware versions: Polish in place of Russian (lang_008), made on
# the demo firmware and carried to its next version with gettext's msgmerge.
echo
echo "\$ make_demo_package --release 2 demo/package-2.bin     # the firmware's next version"
"$build/make_demo_package" --release 2 "$demo/package-2.bin"
echo "\$ kelbo --po -C demo/pl demo/package.bin     # and three strings translated in lang_008.po"
"$build/kelbo" --po -C "$demo/pl" "$demo/package.bin" > /dev/null
sed -i -e '/^msgid "Music"$/{n;s/^msgstr .*/msgstr "Muzyka"/}' \
  -e '/^msgid "Settings"$/{n;s/^msgstr .*/msgstr "Ustawienia"/}' \
  -e '/^msgid "Recordings"$/{n;s/^msgstr .*/msgstr "Nagrania"/}' "$demo/pl/lang_008.po"
echo "\$ kelbo-pack demo/package.bin demo/pl demo/package-pl.bin"
"$build/kelbo-pack" "$demo/package.bin" "$demo/pl" "$demo/package-pl.bin"
echo "\$ kelbo-diff demo/package.bin demo/package-2.bin     # what the new version changed"
status=0
"$build/kelbo-diff" "$demo/package.bin" "$demo/package-2.bin" > "$demo/diff-2.txt" || status=$?
grep -e ' is now ' -e '^lang_001' -e 'differences' "$demo/diff-2.txt"
echo "(exit status $status; Russian is lang_007 now, so the translation goes there)"
if command -v msgmerge >/dev/null; then
  echo "\$ kelbo --pot -C demo/pl-2 demo/package-2.bin"
  "$build/kelbo" --pot -C "$demo/pl-2" "$demo/package-2.bin" > /dev/null
  echo "\$ msgmerge --output-file=demo/pl-2/lang_007.po demo/pl/lang_008.po demo/pl-2/strings.pot"
  msgmerge --quiet --output-file="$demo/pl-2/lang_007.po" "$demo/pl/lang_008.po" \
    "$demo/pl-2/strings.pot"
  echo "\$ kelbo-pack demo/package-2.bin demo/pl-2 demo/package-2-pl.bin"
  "$build/kelbo-pack" "$demo/package-2.bin" "$demo/pl-2" "$demo/package-2-pl.bin"
  echo "(a fuzzy entry, whose string msgmerge only guessed, packs the English source until it"
  echo " is reviewed: msgattrib --clear-fuzzy, or kelbo-pack --use-fuzzy)"
  echo "\$ kelbo-diff demo/package-2.bin demo/package-2-pl.bin"
  status=0
  "$build/kelbo-diff" "$demo/package-2.bin" "$demo/package-2-pl.bin" || status=$?
  echo "(exit status $status: only the strings of the translation differ (the untranslated ones"
  echo " show their English source), and the checksum byte)"
else
  echo "(Install gettext to carry the translation to the new version with msgmerge.)"
fi
