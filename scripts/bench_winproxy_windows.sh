#!/usr/bin/env bash
# Benchmark of the 64-bit module's wrapper calls against cffi's ABI-mode calls
# of the same WinHTTP functions (bench/winproxy/bench_windows.py), in the
# 64-bit Windows Python 2.7.18 under 64-bit Wine, which runs natively: one run,
# ratios. Run by the build's target bench_winproxy_windows (make bench), which
# first has CTest build the Windows Python and cffi's backend (or find them
# built) and hands this script their folders, the 64-bit prefix the Windows
# tests share and the prefixes' templates (scripts/wine.sh); the prefix's
# server is started here and stopped at the end.
#   scripts/bench_winproxy_windows.sh BUILD_DIR INSTALL_DIR PYTHON_DIR CFFI_DIR PREFIX TEMPLATES
set -euo pipefail
[ $# -eq 6 ] || {
  echo "usage: $0 BUILD_DIR INSTALL_DIR PYTHON_DIR CFFI_DIR PREFIX TEMPLATES" >&2
  exit 2
}
builddir=$1 install_dir=$2 python_dir=$3 cffi_dir=$4 prefix=$5 templates=$6
repo=$(cd "$(dirname "$0")/.." && pwd)
echo "== _winproxy_native on 64-bit Windows: wrapper call vs cffi ABI mode (the same WinHTTP"
echo "   functions, Wine's), in the 64-bit Windows Python under 64-bit Wine"
[ -f "$prefix/.ready" ] ||
  echo "bench_winproxy_windows: making a 64-bit Wine prefix in $prefix (once: about 10 s)" >&2
"$repo/scripts/wine.sh" win64 start "$prefix" "$templates" >/dev/null
trap '"$repo/scripts/wine.sh" win64 stop "$prefix" >/dev/null 2>&1' EXIT
path=""
for dir in "$install_dir" "$cffi_dir" "$builddir/pydeps" "$repo/winproxy"; do
  path="$path${path:+;}Z:$dir"
done
# The proxy variables, as the tests clear them: Wine's WinHTTP reads http_proxy.
unset $(python3 "$repo/winproxy/tests/proxy_variables.py")
PYTHONPATH="$path" PYTHONDONTWRITEBYTECODE=1 \
  "$repo/scripts/wine.sh" win64 run "$prefix" "$python_dir/python.exe" -u \
  "Z:$repo/bench/winproxy/bench_windows.py" | tr -d '\r'
