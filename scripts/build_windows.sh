#!/usr/bin/env bash
# Cross-builds the deliverables for Windows with Debian's mingw-w64 toolchains
# (cmake/toolchain-*.cmake), from the same sources as the Linux build:
#   scripts/build_windows.sh [win32] [win64]     (no argument: both)
#   build-win32/  32-bit Windows, the files that ship: orvane_sqlite_ext.dll
#                 and _winproxy_native.pyd, checked with objdump by
#                 scripts/check_windows_files.sh (deliverables.txt says where
#                 each is)
#   build-win64/  64-bit Windows, the extension DLL only (built, not run)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

targets=("$@")
# The 32-bit build goes last, so that its check closes the output.
[ ${#targets[@]} -gt 0 ] || targets=(win64 win32)
for target in "${targets[@]}"; do
  case $target in
    win32 | win64) ;;
    *) echo "usage: $0 [win32] [win64]" >&2; exit 2 ;;
  esac
done

# build BUILD_DIR TRIPLE [CMAKE_ARGS...]
# SQLite's extension headers are the same for every target; the cross build
# gets a directory holding just those two, since adding the machine's
# /usr/include would put glibc's headers ahead of mingw-w64's. A lock in the
# build directory makes a second build of the same directory (another
# `make test` in this checkout) wait instead of building over this one.
build() {
  local dir=$1 triple=$2
  shift 2
  mkdir -p "$dir/sqlite3-include"
  (
    flock 9
    cp -p /usr/include/sqlite3.h /usr/include/sqlite3ext.h "$dir/sqlite3-include/"
    cmake -S . -B "$dir" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$triple.cmake" \
      -DCMAKE_BUILD_TYPE=Release \
      -DORVANE_SQLITE3EXT_INCLUDE_DIR="$root/$dir/sqlite3-include" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
  ) 9>"$dir/build.lock"
}

for target in "${targets[@]}"; do
  case $target in
    win32)
      # The module's Python 2.7 headers are this interpreter's, with our
      # pyconfig.h for the target (cmake/python27_windows.cmake).
      build build-win32 i686-w64-mingw32 -DPYTHON2_EXECUTABLE="$(scripts/find_python2.sh)"
      scripts/check_windows_files.sh build-win32
      ;;
    win64) build build-win64 x86_64-w64-mingw32 ;;
  esac
done
