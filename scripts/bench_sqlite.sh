#!/usr/bin/env bash
# Benchmarks orvane_sqlite_ext from a build directory: the C++ benchmark inside
# SQLite (about 1,000,000 generated keys; the collation in an in-memory database
# and in a database file, both kept in the build tree with SQLite's temporary
# files; the functions; the tree queries against LIKE and a BINARY prefix
# range), then the Python 3 collation callback on a 100,000-key sample of the
# same keys. Every figure is a ratio against a baseline measured in the same run.
set -euo pipefail
build=${1:?usage: scripts/bench_sqlite.sh <builddir>}
cd "$(dirname "$0")/.."
lib=$(realpath "$build/orvane_sqlite_ext.so")
sample=$(mktemp)
trap 'rm -f "$sample"' EXIT

work=$(realpath "$build")/bench/sqlite/work
mkdir -p "$work"
SQLITE_TMPDIR=$work "$build/bench/sqlite/bench_sqlite" "$lib" 1000000 --disk "$work/bench.db" \
  --sample-out "$sample" 100000

# The Python comparison needs a Python 3 whose sqlite3 module can load extensions.
py=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import sqlite3, sys; sys.exit(not hasattr(sqlite3.Connection, "enable_load_extension"))' 2>/dev/null; then
    py=$candidate
    break
  fi
done
if [ -z "$py" ]; then
  echo "bench_sqlite: no python3 with sqlite3 extension loading; Python comparison skipped" >&2
  exit 0
fi
"$py" -u bench/sqlite/bench_python_collation.py "$lib" "$sample" \
  "$build/sqlite_ext/tests/sqlite_ext_reference_sort"
