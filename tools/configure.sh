#!/bin/sh
# Configures a build folder with CMake, unless it is already configured with exactly the same
# arguments and compilers (CC, CXX).   Usage: tools/configure.sh BUILD_FOLDER [CMAKE_ARGUMENTS...]
# (run from the repository's top folder). Other arguments than last time configure afresh: the
# cache keeps nothing of the earlier ones, while the compiled objects stay and are rebuilt only
# where the new settings change them. A configure that fails leaves no cache behind, so the next
# run configures again from the start instead of building with half a configuration.
set -eu
# -h and --help print the usage; any other option is refused; -- ends the options.
case "${1:-}" in
  -h | --help)
    printf '%s\n%s\n%s\n' 'usage: tools/configure.sh BUILD_FOLDER [CMAKE_ARGUMENTS...]' 'Configures BUILD_FOLDER with CMake unless it is configured with the same arguments.' \
      'Exit status: 0 configured (or already so); 1 CMake failed; 2 a usage error.'
    exit 0
    ;;
  --) shift ;;
  -*)
    printf '%s\n%s\n' "configure.sh: unknown option '$1'" 'usage: tools/configure.sh BUILD_FOLDER [CMAKE_ARGUMENTS...]' >&2
    exit 2
    ;;
esac
build=${1:?usage: tools/configure.sh BUILD_FOLDER [CMAKE_ARGUMENTS...]}
shift
stamp="$build/kelbo-configured-with"
wanted="CC=${CC:-} CXX=${CXX:-} $*"

if [ -f "$build/CMakeCache.txt" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi

forget() {  # the cache and the compiler checks; the objects stay
  rm -rf "$stamp" "$build/CMakeCache.txt" "$build"/CMakeFiles/[0-9]*
}
forget
if ! cmake -S . -B "$build" "$@"; then
  forget
  echo "configure.sh: configuring $build failed (see above); nothing of it is kept" >&2
  exit 1
fi
printf '%s\n' "$wanted" >"$stamp"
