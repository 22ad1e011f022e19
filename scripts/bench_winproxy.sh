#!/usr/bin/env bash
# Benchmark of the proxy module's wrapper calls against an API-mode cffi module
# (compiled into the build tree as the benchmark's own build step), cffi's ABI
# mode and ctypes, all calling the same stand-in functions, in one run
# (bench/winproxy/). Run by the build's target bench_winproxy, which builds
# what it needs and hands it the build's Python 2.7 and the stand-in library.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 PYTHON2 BUILD_DIR STANDIN_LIBRARY" >&2; exit 2; }
py2=$1 builddir=$2 standin=$3
repo=$(cd "$(dirname "$0")/.." && pwd)
# The proxy variables, as the tests clear them: the stand-in answers from none.
unset $("$py2" "$repo/winproxy/tests/proxy_variables.py")
echo "== _winproxy_native: wrapper call vs cffi API mode, cffi ABI mode and ctypes (same stand-in functions)"
PYTHONDONTWRITEBYTECODE=1 \
  PYTHONPATH="$builddir/winproxy:$builddir/bench/winproxy/api_baseline:$builddir/pydeps:$repo/winproxy" \
  "$py2" -u "$repo/bench/winproxy/bench_winproxy.py" "$standin"
