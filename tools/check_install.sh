#!/bin/sh
# Installs a build into a fresh temporary prefix with `cmake --install` and checks that every
# program with a manual page man/NAME.1 is there: bin/NAME, executable, and
# share/man/man1/NAME.1, the same as the page in man/; and share/kelbo/layout.schema.json, the
# schema of kelbo --json, the same as docs/layout.schema.json.
# Usage: tools/check_install.sh BUILD_FOLDER
set -eu
# -h and --help print the usage; any other option is refused; -- ends the options.
case "${1:-}" in
  -h | --help)
    printf '%s\n%s\n' 'usage: tools/check_install.sh BUILD_FOLDER' 'Installs a build into a temporary prefix and checks the programs and manual pages.'
    exit 0
    ;;
  --) shift ;;
  -*)
    printf '%s\n%s\n' "check_install.sh: unknown option '$1'" 'usage: tools/check_install.sh BUILD_FOLDER' >&2
    exit 2
    ;;
esac
build=$(cd "${1:?usage: tools/check_install.sh BUILD_FOLDER}" && pwd)
cd "$(dirname "$0")/.."
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for page in man/*.1; do
  name=$(basename "$page" .1)
  if [ ! -x "$prefix/bin/$name" ]; then
    echo "check_install.sh: bin/$name is not installed" >&2
    status=1
  fi
  if ! cmp -s "$page" "$prefix/share/man/man1/$name.1"; then
    echo "check_install.sh: share/man/man1/$name.1 is not installed as $page" >&2
    status=1
  fi
done
if ! cmp -s docs/layout.schema.json "$prefix/share/kelbo/layout.schema.json"; then
  echo "check_install.sh: share/kelbo/layout.schema.json is not installed as docs/layout.schema.json" >&2
  status=1
fi
[ "$status" -ne 0 ] || echo "installed as expected: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
exit $status
