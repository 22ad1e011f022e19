#!/usr/bin/env bash
# Benchmark of the proxy module's wrapper calls against ctypes and cffi's ABI
# mode calling the same stand-in library, in one run (bench/winproxy/).
set -euo pipefail
builddir=${1:?usage: scripts/bench_winproxy.sh <builddir>}
repo=$(cd "$(dirname "$0")/.." && pwd)
builddir=$(cd "$builddir" && pwd)
py2=$("$repo/scripts/find_python2.sh")
unset http_proxy https_proxy HTTPS_PROXY no_proxy NO_PROXY
echo "== _winproxy_native: wrapper call vs ctypes vs cffi ABI mode (same stand-in functions)"
PYTHONPATH="$builddir/winproxy:$builddir/pydeps:$repo/winproxy" \
  "$py2" "$repo/bench/winproxy/bench_winproxy.py" "$builddir/winproxy/libwinproxy_standin.so"
