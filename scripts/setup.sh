#!/usr/bin/env bash
# One-time machine set-up: installs the Debian packages the build and tests need
# (only those missing, so a prepared machine returns at once). Python 2.7.18
# itself comes from pyenv; the build fetches cffi for the tests into its own tree.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages, one line each, with what needs them.
packages=(
  cmake make g++              # the build
  libsqlite3-dev sqlite3      # the extension's host: C API tests and the shell
  python3                     # SQL case runner and benchmarks
  libgtest-dev                # unit tests of the SQLite extension's pure cores
  g++-multilib                # the -m32 check of the proxy module's 32-bit record layouts
  # Windows cross-builds; the -win32 thread model needs no winpthread DLL
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64  # objdump, dlltool
  wine64                      # runs the 64-bit Windows build's sqlite3.exe
  dpkg-dev tcl                # apt-get source of SQLite and its amalgamation build
  clang libclang-rt-dev       # libFuzzer targets of the SQLite extension (scripts/fuzz.sh)
  valgrind                    # the C++ tests once under memcheck
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: not root; install these packages first: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
