#!/usr/bin/env bash
# The host program of docs/host-program.md on the real target: the 32-bit
# Windows Python 2.7.18 under 32-bit Wine loads the shipped
# orvane_sqlite_ext.dll through its own sqlite3 and drives the shipped
# _winproxy_native.pyd through cffi's backend, in one process, against Wine's
# WinHTTP. make demo runs it through build/demo-host-windows, which CMake
# writes with the Windows hosts' folders, after the build's target
# demo_host_windows has had CTest build those hosts (the fixtures of the
# Windows tests, each returning at once when its result is there); the
# program runs in a prefix of its own, made from the tests' template (sharing
# its files), started here and stopped at the end.
#   scripts/demo_host_windows.sh BUILD_DIR INSTALL_DIR PYTHON_DIR CFFI_DIR SQLITE3_DIR
set -euo pipefail
[ $# -eq 5 ] || {
  echo "usage: $0 BUILD_DIR INSTALL_DIR PYTHON_DIR CFFI_DIR SQLITE3_DIR" >&2
  exit 2
}
builddir=$1 install_dir=$2 python_dir=$3 cffi_dir=$4 sqlite3_dir=$5
repo=$(cd "$(dirname "$0")/.." && pwd)
windows="$builddir/windows"
echo "== the host program of docs/host-program.md in the 32-bit Windows Python 2.7.18 under"
echo "   32-bit Wine, with the shipped orvane_sqlite_ext.dll and _winproxy_native.pyd"

prefix="$windows/demo-prefix"
templates="$windows/wine-templates" # ORVANE_WINE_TEMPLATES (cmake/windows_builds.cmake)
workdir="$builddir/demo-host"
rm -rf "$workdir"
mkdir -p "$workdir"
ln -s "$builddir" "$workdir/build"
[ -f "$prefix/.ready" ] ||
  echo "demo_host_windows: making a 32-bit Wine prefix in $prefix (once: about 10 s)" >&2
"$repo/scripts/wine.sh" win32 start "$prefix" "$templates" >/dev/null
trap '"$repo/scripts/wine.sh" win32 stop "$prefix" >/dev/null 2>&1' EXIT

# The page's Python block, as the examples test runs it; Windows' CRs dropped.
program=$(awk '/^```python$/ { inside = 1; next } /^```$/ && inside { exit } inside' \
  "$repo/docs/host-program.md")
path=""
for dir in "$sqlite3_dir" "$install_dir" "$cffi_dir" "$builddir/pydeps" "$repo/winproxy"; do
  path="$path${path:+;}Z:$dir"
done
(cd "$workdir" && PYTHONPATH="$path" PYTHONDONTWRITEBYTECODE=1 \
  "$repo/scripts/wine.sh" win32 run "$prefix" "$python_dir/python.exe" - <<<"$program") |
  tr -d '\r'
