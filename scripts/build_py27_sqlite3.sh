#!/usr/bin/env bash
# Builds Python 2.7's sqlite3 extension module (_sqlite3) from CPython 2.7.18's
# own Modules/_sqlite sources (scripts/fetch_python27_source.sh, into
# ORVANE_SOURCES when set, else OUTDIR/src) with
# extension loading enabled, so that a host program can load
# orvane_sqlite_ext through Python's sqlite3 (Connection.enable_load_extension
# and load_extension, which a build without SQLITE_OMIT_LOAD_EXTENSION has):
#   scripts/build_py27_sqlite3.sh linux OUTDIR PYTHON2
#     OUTDIR/_sqlite3.so for the machine's Python 2.7, against its libsqlite3
#   scripts/build_py27_sqlite3.sh win32|win64 OUTDIR PYTHON_DIR SQLITE_DIR
#     OUTDIR/_sqlite3.pyd for the Windows Python of that width of
#     scripts/build_windows_python.sh (PYTHON_DIR), with the SQLite of the
#     Windows shell of scripts/build_wine_sqlite.sh (its amalgamation and
#     Debian's options, from SQLITE_DIR, a shell of any width) compiled in, as
#     CPython's own Windows build bundles its SQLite.
# Put OUTDIR first on sys.path: the interpreter's sqlite3 package then imports
# this _sqlite3. The result is skipped when it is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 linux OUTDIR PYTHON2 | win32|win64 OUTDIR PYTHON_DIR SQLITE_DIR" >&2
  exit 2
}
fail() {
  echo "build_py27_sqlite3: $*" >&2
  exit 1
}
[ $# -ge 3 ] || usage
target=$1
mkdir -p "$2"
out=$(cd "$2" && pwd)
case $target in
  linux) [ $# -eq 3 ] || usage; module="$out/_sqlite3.so" ;;
  win32 | win64) [ $# -eq 4 ] || usage; module="$out/_sqlite3.pyd" ;;
  *) usage ;;
esac
if [ -f "$module" ]; then
  echo "build_py27_sqlite3: $module"
  exit 0
fi

case $target in
  linux) took="a few seconds" ;;
  win32 | win64) took="about 35 s: SQLite is compiled in" ;;
esac
echo "build_py27_sqlite3: building Python 2.7's sqlite3 module, loading extensions, for" \
  "$target in $out (once: $took)" >&2

# Only Modules/_sqlite of the source tree is needed.
src="$out/src/Python-2.7.18/Modules/_sqlite"
if [ ! -f "$src/module.c" ]; then
  tarball=$(scripts/fetch_python27_source.sh "${ORVANE_SOURCES:-$out/src}")
  mkdir -p "$out/src"
  tar -xzf "$tarball" -C "$out/src" Python-2.7.18/Modules/_sqlite
fi
sources=()
for name in cache connection cursor microprotocols module prepare_protocol row statement util; do
  sources+=("$src/$name.c")
done
# As CPython's setup.py builds it, less SQLITE_OMIT_LOAD_EXTENSION. The
# module's 2.7-era C draws warnings from today's compilers; they are not ours.
defines=(-DMODULE_NAME='"sqlite3"' -DNDEBUG)
mkdir -p "$out/link"
case $target in
  linux)
    python2=$3
    include=$("$python2" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
    cc -O2 -fPIC -shared -w "${defines[@]}" -I"$include" "${sources[@]}" -lsqlite3 \
      -o "$out/link/_sqlite3.so" || fail "compiling _sqlite3.so failed"
    mv "$out/link/_sqlite3.so" "$module"
    ;;
  win32 | win64)
    python_dir=$(cd "$3" && pwd)
    sqlite_dir=$(cd "$4" && pwd)
    # The Windows Python's code generation: SSE2 doubles on 32-bit.
    if [ "$target" = win32 ]; then
      cc=i686-w64-mingw32-gcc-win32 flags=(-O2 -msse2 -mfpmath=sse -w)
    else
      cc=x86_64-w64-mingw32-gcc-win32 flags=(-O2 -w)
    fi
    command -v "$cc" >/dev/null || fail "$cc is missing; run make setup"
    [ -f "$python_dir/libpython27.dll.a" ] || fail "no Windows Python in $python_dir"
    amalgamation="$sqlite_dir/amalgamation"
    rules=$(ls "$sqlite_dir"/src/sqlite3-*/debian/rules 2>/dev/null | head -n 1)
    [ -f "$amalgamation/sqlite3.c" ] && [ -n "$rules" ] ||
      fail "no SQLite amalgamation in $sqlite_dir (scripts/build_wine_sqlite.sh)"
    # The Windows shell's options: Debian's, and the amalgamation's features
    # (extension loading among them).
    sqlite_flags=($(grep -o -E -- '-DSQLITE_[A-Z0-9_]+(=[0-9]+)?' "$rules" | sort -u)
      $(sed -n 's/^OPT_FEATURE_FLAGS = //p' "$amalgamation/Makefile"))
    "$cc" "${flags[@]}" "${sqlite_flags[@]}" -c "$amalgamation/sqlite3.c" -o "$out/link/sqlite3.o" ||
      fail "compiling the SQLite amalgamation failed"
    "$cc" "${flags[@]}" "${defines[@]}" -I"$python_dir/include" -I"$amalgamation" -shared \
      -static-libgcc -o "$out/link/_sqlite3.pyd" "${sources[@]}" "$out/link/sqlite3.o" \
      "$python_dir/libpython27.dll.a" || fail "linking _sqlite3.pyd failed"
    mv "$out/link/_sqlite3.pyd" "$module"
    ;;
esac
echo "build_py27_sqlite3: $module"
