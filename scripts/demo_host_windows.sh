#!/usr/bin/env bash
# The host program of docs/host-program.md on the real target: the 32-bit
# Windows Python 2.7.18 under 32-bit Wine loads the shipped
# orvane_sqlite_ext.dll through its own sqlite3 and drives the shipped
# _winproxy_native.pyd through cffi's backend, in one process, against Wine's
# WinHTTP. What it needs is what make test's Windows tests build into
# <builddir>/windows (each step returns at once when its result is there); the
# program runs in a prefix of its own, started here and stopped at the end.
set -euo pipefail
builddir=${1:?usage: scripts/demo_host_windows.sh <builddir>}
repo=$(cd "$(dirname "$0")/.." && pwd)
builddir=$(cd "$builddir" && pwd)
windows="$builddir/windows"
if [ ! -f "$windows/win32-install/_winproxy_native.pyd" ]; then
  echo "== no 32-bit Windows files in $windows (this build has no mingw-w64 cross-build)"
  exit 0
fi
py2=$("$repo/scripts/cached_python27.sh" "$builddir")
echo "== the host program of docs/host-program.md in the 32-bit Windows Python 2.7.18 under"
echo "   32-bit Wine, with the shipped orvane_sqlite_ext.dll and _winproxy_native.pyd"
# The hosts are built once, each saying so; their source packages are fetched
# once into the build tree's sources folder, which the tests share.
sources=$(sed -n 's/^ORVANE_SOURCES_DIR:PATH=//p' "$builddir/CMakeCache.txt")
export ORVANE_SOURCES=${sources:-$builddir/sources}
{
  "$repo/scripts/build_win32_python.sh" "$windows/python27"
  "$repo/scripts/build_win32_cffi_backend.sh" "$windows/cffi" "$windows/python27" "$py2"
  "$repo/scripts/build_wine_sqlite.sh" win32 "$windows/sqlite-win32"
  "$repo/scripts/build_py27_sqlite3.sh" win32 "$windows/py27-sqlite3" "$windows/python27" \
    "$windows/sqlite-win32"
} >/dev/null

prefix="$windows/demo-prefix"
workdir="$builddir/demo-host"
rm -rf "$workdir"
mkdir -p "$workdir"
ln -s "$builddir" "$workdir/build"
[ -f "$prefix/.ready" ] ||
  echo "demo_host_windows: making a 32-bit Wine prefix in $prefix (once: about 10 s)" >&2
"$repo/scripts/wine.sh" win32 start "$prefix" >/dev/null
trap '"$repo/scripts/wine.sh" win32 stop "$prefix" >/dev/null 2>&1' EXIT

# The page's Python block, as the examples test runs it; Windows' CRs dropped.
program=$(awk '/^```python$/ { inside = 1; next } /^```$/ && inside { exit } inside' \
  "$repo/docs/host-program.md")
path=""
for dir in "$windows/py27-sqlite3" "$windows/win32-install" "$windows/cffi" \
  "$builddir/pydeps" "$repo/winproxy"; do
  path="$path${path:+;}Z:$dir"
done
(cd "$workdir" && PYTHONPATH="$path" PYTHONDONTWRITEBYTECODE=1 \
  "$repo/scripts/wine.sh" win32 run "$prefix" "$windows/python27/python.exe" - <<<"$program") |
  tr -d '\r'
