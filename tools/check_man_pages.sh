#!/bin/sh
# Fails when a manual page in man/ makes groff warn, or when groff is missing. It asks for every
# warning (-ww), which includes the ones of `groff -wall` and those of undefined macros.
# Usage: tools/check_man_pages.sh [GROFF]
set -eu
# -h and --help print the usage; any other option is refused; -- ends the options.
case "${1:-}" in
  -h | --help)
    printf '%s\n%s\n%s\n' 'usage: tools/check_man_pages.sh [GROFF]' 'Fails when a manual page in man/ makes groff warn.' \
      'Exit status: 0 no page makes groff warn; 1 one does, or groff or the pages are missing; 2 a usage error.'
    exit 0
    ;;
  --) shift ;;
  -*)
    printf '%s\n%s\n' "check_man_pages.sh: unknown option '$1'" 'usage: tools/check_man_pages.sh [GROFF]' >&2
    exit 2
    ;;
esac
groff=${1:-groff}
cd "$(dirname "$0")/.."
if ! command -v "$groff" >/dev/null 2>&1; then
  echo "check_man_pages.sh: $groff is not installed (on Debian: apt-get install groff)" >&2
  exit 1
fi

status=0
found=0
for page in man/*.1; do
  [ -f "$page" ] || continue
  found=1
  warnings=$("$groff" -ww -man -Tutf8 "$page" 2>&1 >/dev/null) || status=1
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings" >&2
    status=1
  fi
done
if [ "$found" -eq 0 ]; then
  echo "check_man_pages.sh: no manual page in $(pwd)/man" >&2
  exit 1
fi
exit $status
