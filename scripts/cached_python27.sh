#!/usr/bin/env bash
# Prints the Python 2.7 interpreter that a configured build tree uses, as
# cmake/find_python27.cmake found it and kept it in the tree's CMake cache, so
# the demo and the benchmark run the Python the build and the tests use.
# Usage: scripts/cached_python27.sh BUILD_DIR
set -euo pipefail
cache=${1:?usage: scripts/cached_python27.sh BUILD_DIR}/CMakeCache.txt
python=$(sed -n 's/^PYTHON2_EXECUTABLE:INTERNAL=//p' "$cache" 2>/dev/null || true)
if [ -z "$python" ]; then
  echo "cached_python27: $cache names no Python 2.7; configure that build with one" \
    "(make setup builds one where pyenv has none; or set Python2_ROOT_DIR)" >&2
  exit 1
fi
echo "$python"
