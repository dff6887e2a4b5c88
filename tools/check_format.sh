#!/bin/sh
# Fails when a C++ source of the project differs from its clang-format form, and when
# clang-format is missing.   Usage: tools/check_format.sh [CLANG_FORMAT]
# Lists the files itself, so that a plain copy of the sources is checked as well as a git
# checkout: every *.cpp and *.h below the top folder, except in .git, demo/ and build folders
# (build*/ at the top, and any folder that holds a CMakeCache.txt).
set -eu
# -h and --help print the usage; any other option is refused; -- ends the options.
case "${1:-}" in
  -h | --help)
    printf '%s\n%s\n%s\n' 'usage: tools/check_format.sh [CLANG_FORMAT]' 'Fails when a C++ source differs from its clang-format form.' \
      'Exit status: 0 every source is formatted; 1 one is not, or clang-format or the sources are missing; 2 a usage error.'
    exit 0
    ;;
  --) shift ;;
  -*)
    printf '%s\n%s\n' "check_format.sh: unknown option '$1'" 'usage: tools/check_format.sh [CLANG_FORMAT]' >&2
    exit 2
    ;;
esac
format=${1:-clang-format}
cd "$(dirname "$0")/.."
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check_format.sh: $format is not installed (on Debian: apt-get install clang-format)" >&2
  exit 1
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT
find . \( -name .git -o -path './build*' -o -path ./demo \
  -o -type d -exec test -e '{}/CMakeCache.txt' \; \) -prune \
  -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort >"$list"
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "check_format.sh: no C++ source found below $(pwd)" >&2
  exit 1
fi
tr '\n' '\0' <"$list" | xargs -0 "$format" --dry-run --Werror
echo "$count files formatted as .clang-format says"
