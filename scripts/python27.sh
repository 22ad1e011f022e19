#!/usr/bin/env bash
# The project's Python 2.7 with everything on its path, for the Python examples
# of README.md and docs/: the interpreter a build tree was configured with (its
# CMake cache names it), with, ahead of its own site,
#   BUILD/py27-sqlite3  Python's sqlite3 able to load extensions (built here
#                       the first time, scripts/build_py27_sqlite3.sh)
#   BUILD/winproxy      the built _winproxy_native
#   winproxy/           the host's declarations, winproxy_cdef.py
#   BUILD/pydeps        cffi 1.15.1, which the build installs there
# Usage: scripts/python27.sh [PYTHON ARGUMENTS...]   e.g. scripts/python27.sh example.py
# Without arguments it is Python's own prompt. BUILD is build/ of this checkout
# unless ORVANE_BUILD_DIR names another build tree; the program runs in the
# caller's folder, so the examples' build/... paths are read from there.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$repo/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "python27: $build is not a configured build tree; run make build first" \
    "(or set ORVANE_BUILD_DIR to one)" >&2
  exit 1
fi
build=$(cd "$build" && pwd)
# Run outside the build, this reads what the tree's configure found and kept
# (cmake/find_python27.cmake); the build's own steps get it from CMake.
python=$(sed -n 's/^PYTHON2_EXECUTABLE:INTERNAL=//p' "$build/CMakeCache.txt")
if [ -z "$python" ]; then
  echo "python27: $build was configured without Python 2.7" \
    "(make setup builds one where pyenv has none; or set Python2_ROOT_DIR)" >&2
  exit 1
fi
if [ ! -f "$build/winproxy/_winproxy_native.so" ] || [ ! -f "$build/pydeps/.installed" ]; then
  echo "python27: $build holds no built _winproxy_native and cffi; run make build first" >&2
  exit 1
fi
sqlite3_module="$build/py27-sqlite3"
if [ ! -f "$sqlite3_module/_sqlite3.so" ]; then
  sources=$(sed -n 's/^ORVANE_SOURCES_DIR:PATH=//p' "$build/CMakeCache.txt")
  ORVANE_SOURCES=${sources:-$build/sources} \
    "$repo/scripts/build_py27_sqlite3.sh" linux "$sqlite3_module" "$python" >/dev/null
fi
export PYTHONPATH="$sqlite3_module:$build/winproxy:$repo/winproxy:$build/pydeps${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONDONTWRITEBYTECODE=1 # nothing of a run lands in winproxy/
exec "$python" "$@"
