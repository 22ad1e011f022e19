#!/usr/bin/env bash
# Builds CPython 2.7.18 for this machine into PREFIX, for machines without one
# (Debian 12 and later ship no Python 2.7): the interpreter with its headers,
# shared library and pip, which the module's build, tests, demo and benchmark use.
#   scripts/build_python27.sh PREFIX
# The source is the one the 32-bit Windows Python is built from
# (scripts/fetch_python27_source.sh, into ORVANE_SOURCES when set, which
# make setup points at build/sources). Configured as pyenv configures its 2.7.18: a
# shared libpython found through the run path, and 4-byte unicode characters,
# so that the module built against either is the same file (cp27mu). The build
# works in PREFIX.build and logs to PREFIX.build/build.log; PREFIX/.complete
# marks a finished install, and a PREFIX without it is built again.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:?usage: scripts/build_python27.sh PREFIX}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
[ -f "$prefix/.complete" ] && exit 0
work="$prefix.build"
log="$work/build.log"
jobs=${BUILD_JOBS:-$(nproc)}
for tool in gcc make; do
  command -v "$tool" >/dev/null || { echo "build_python27: $tool is missing; run make setup" >&2; exit 1; }
done

rm -rf "$work" "$prefix"
mkdir -p "$work/src" "$prefix"
tarball=$(scripts/fetch_python27_source.sh "${ORVANE_SOURCES:-$work/src}")
tar -xzf "$tarball" -C "$work/src"
src="$work/src/Python-2.7.18"
fail() {
  echo "build_python27: $1 failed; the last lines of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
}
(cd "$src" && ./configure --prefix="$prefix" --enable-shared --enable-unicode=ucs4 \
  --with-ensurepip=install LDFLAGS="-Wl,-rpath,$prefix/lib") >"$log" 2>&1 || fail configure
make -C "$src" -j "$jobs" >>"$log" 2>&1 || fail make
make -C "$src" install >>"$log" 2>&1 || fail "make install"
"$prefix/bin/python2.7" -c 'import ssl, zlib, ctypes, pip' >>"$log" 2>&1 ||
  fail "the check of ssl, zlib, ctypes and pip"
touch "$prefix/.complete"
rm -rf "$work"
