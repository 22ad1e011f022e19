#!/usr/bin/env bash
# Benchmark of the proxy module's wrapper calls against an API-mode cffi module
# (compiled here, into the build tree, as the benchmark's own build step), cffi's
# ABI mode and ctypes, all calling the same stand-in functions, in one run
# (bench/winproxy/).
set -euo pipefail
builddir=${1:?usage: scripts/bench_winproxy.sh <builddir>}
repo=$(cd "$(dirname "$0")/.." && pwd)
builddir=$(cd "$builddir" && pwd)
py2=$("$repo/scripts/cached_python27.sh" "$builddir")
cmake --build "$builddir" --target winproxy_api_baseline >/dev/null
# The proxy variables, as the tests clear them: the stand-in answers from none.
unset $("$py2" "$repo/winproxy/tests/proxy_variables.py")
echo "== _winproxy_native: wrapper call vs cffi API mode, cffi ABI mode and ctypes (same stand-in functions)"
PYTHONDONTWRITEBYTECODE=1 \
  PYTHONPATH="$builddir/winproxy:$builddir/bench/winproxy/api_baseline:$builddir/pydeps:$repo/winproxy" \
  "$py2" -u "$repo/bench/winproxy/bench_winproxy.py" "$builddir/winproxy/libwinproxy_standin.so"
