#!/usr/bin/env bash
# Cross-builds the deliverables for Windows with Debian's mingw-w64 toolchains
# (cmake/toolchain-*.cmake), from the same sources as the Linux build:
#   build-win32/  32-bit Windows, the files that ship:
#                 sqlite_ext/orvane_sqlite_ext.dll, winproxy/_winproxy_native.pyd
#   build-win64/  64-bit Windows, the extension DLL only: it runs here inside
#                 a Windows sqlite3.exe under wine64 (scripts/build_wine_sqlite.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
py2=$(scripts/find_python2.sh)

# configure BUILD_DIR TRIPLE [CMAKE_ARGS...]
# SQLite's extension headers are the same for every target; the cross build
# gets a directory holding just those two, since adding the machine's
# /usr/include would put glibc's headers ahead of mingw-w64's.
configure() {
  local dir=$1 triple=$2
  shift 2
  mkdir -p "$dir/sqlite3-include"
  cp -p /usr/include/sqlite3.h /usr/include/sqlite3ext.h "$dir/sqlite3-include/"
  cmake -S . -B "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DPYTHON2_EXECUTABLE="$py2" \
    -DORVANE_SQLITE3EXT_INCLUDE_DIR="$root/$dir/sqlite3-include" \
    "$@" >/dev/null
}

# The 32-bit build takes the Python 2.7 runtime for Windows (headers with our
# pyconfig.h, import library for python27.dll) from python27_windows.cmake.
configure build-win32 i686-w64-mingw32 -DCMAKE_PROJECT_INCLUDE="$root/cmake/python27_windows.cmake"
cmake --build build-win32 -j "$jobs"

configure build-win64 x86_64-w64-mingw32
cmake --build build-win64 -j "$jobs" --target orvane_sqlite_ext
