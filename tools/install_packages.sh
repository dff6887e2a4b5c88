#!/usr/bin/env bash
# Installs with apt-get the Debian packages of tools/packages.txt that COMMAND needs and that are
# not installed yet, then tools/kaitai's npm packages.   Usage: tools/install_packages.sh demo|test|ci|docs
# As root it runs apt-get itself, otherwise through sudo. The package lists are updated first when
# there are none, and once more when an install fails. When the packages cannot be installed, it
# names them and fails.
set -euo pipefail
# -h and --help print the usage; any other option is refused; -- ends the options.
case "${1:-}" in
  -h | --help)
    printf '%s\n%s\n%s\n' 'usage: tools/install_packages.sh demo|test|ci|docs' 'Installs the Debian packages of tools/packages.txt that COMMAND needs.' \
      'Exit status: 0 every package is installed; 1 one could not be installed; 2 a usage error, or no package is marked for COMMAND.'
    exit 0
    ;;
  --) shift ;;
  -*)
    printf '%s\n%s\n' "install_packages.sh: unknown option '$1'" 'usage: tools/install_packages.sh demo|test|ci|docs' >&2
    exit 2
    ;;
esac
command=${1:?usage: tools/install_packages.sh demo|test|ci|docs}
list="$(cd "$(dirname "$0")" && pwd)/packages.txt"

# The packages whose line names COMMAND after the package, but for those whose "unless:CMD"
# names a command this machine has.
wanted=()
while IFS= read -r line || [ -n "$line" ]; do
  read -r -a words <<<"${line%%#*}"
  [ ${#words[@]} -ge 2 ] || continue
  named=no
  for word in "${words[@]:1}"; do
    if [ "$word" = "$command" ]; then
      named=yes
    elif [[ "$word" == unless:* ]] && command -v "${word#unless:}" >/dev/null; then
      named=no
      break
    fi
  done
  if [ "$named" = yes ]; then
    wanted+=("${words[0]}")
  fi
done <"$list"

# The npm packages of tools/kaitai, for the tests and make docs: installed with npm ci (exactly
# the versions of its package-lock.json) when they are missing or the lock file is newer.
npm_packages() {
  case "$command" in test | ci | docs) ;; *) return 0 ;; esac
  local kaitai
  kaitai="$(cd "$(dirname "$0")" && pwd)/kaitai"
  if [ -d "$kaitai/node_modules" ] && [ "$kaitai/node_modules" -nt "$kaitai/package-lock.json" ]; then
    return 0
  fi
  echo "Installing the npm packages of $kaitai/package-lock.json"
  if ! (cd "$kaitai" && npm ci --no-audit --no-fund --loglevel=error); then
    echo "install_packages.sh: npm ci in $kaitai failed" >&2
    exit 1
  fi
  touch "$kaitai/node_modules"
}
if [ ${#wanted[@]} -eq 0 ]; then
  echo "install_packages.sh: no package in $list is marked for '$command'" >&2
  exit 2
fi

missing=()
for package in "${wanted[@]}"; do
  dpkg -s "$package" 2>/dev/null | grep -qx 'Status: install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  npm_packages
  exit 0
fi

give_up() {
  echo >&2
  echo "kelbo needs these Debian packages, which are not installed: ${missing[*]}" >&2
  echo "$1 Install them, for example as root with" >&2
  echo "    apt-get update && apt-get install ${missing[*]}" >&2
  echo "and run this again." >&2
  exit 1
}

if ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
  give_up "This system has no apt-get."
fi
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
  export DEBIAN_FRONTEND=noninteractive
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  give_up "This script runs as a user, not root, and there is no sudo."
fi

echo "Installing the missing packages: ${missing[*]}"
install() {
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
update() {
  "${as_root[@]}" apt-get update -q
}
if ! ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1; then
  update || give_up "apt-get update failed."
fi
if ! install; then
  echo "The install failed; updating the package lists and trying once more."
  { update && install; } || give_up "apt-get install failed."
fi
npm_packages
