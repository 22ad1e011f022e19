#!/usr/bin/env bash
# Builds cffi's backend for the 32-bit or 64-bit Windows Python of
# scripts/build_windows_python.sh, with i686 or x86_64 mingw-w64:
#   scripts/build_windows_cffi_backend.sh win32|win64 OUTDIR PYTHON_DIR PYTHON2 [VERSION]
#     OUTDIR/_cffi_backend.pyd
# from cffi 1.15.1's source distribution, or VERSION's from
# winproxy/tests/requirements-cffi-versions.txt (c/_cffi_backend.c; fetched with
# the build's Python 2.7 interpreter PYTHON2 and its pip into OUTDIR/src, which
# checks it against the sha256 pinned in winproxy/tests/requirements-py27.txt,
# or that file, before anything of it is used) and a static libffi built from
# Debian's libffi source package at the installed libffi-dev's version
# (apt-get source into OUTDIR/src). The host side of cffi (its pure-Python
# package and pycparser) is the one the Linux tests use for that version. Each
# step is skipped when its result is already there.
# libffi's configure refuses a source path with a space in it, so it is given
# its source by a relative path; and its libtool install breaks on such a
# prefix, so the library and its two headers are taken from its build tree.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 win32|win64 OUTDIR PYTHON_DIR PYTHON2 [VERSION]" >&2
  exit 2
}
[ $# -eq 4 ] || [ $# -eq 5 ] || usage
# The same code generation as the Windows Python: SSE2 doubles on 32-bit.
case $1 in
  win32) host=i686-w64-mingw32 cflags="-O2 -msse2 -mfpmath=sse" ;;
  win64) host=x86_64-w64-mingw32 cflags="-O2" ;;
  *) usage ;;
esac
shift
mkdir -p "$1"
out=$(cd "$1" && pwd)
python_dir=$(cd "$2" && pwd)
python2=$3
[ -f "$python_dir/libpython27.dll.a" ] && [ -f "$python_dir/include/Python.h" ] ||
  { echo "build_windows_cffi_backend: no Windows Python in $python_dir (scripts/build_windows_python.sh)" >&2; exit 1; }
cc=$host-gcc-win32
for tool in "$cc" apt-get dpkg-source make; do
  command -v "$tool" >/dev/null || { echo "build_windows_cffi_backend: $tool is missing; run make setup" >&2; exit 1; }
done
jobs=${BUILD_JOBS:-$(nproc)}

requirements=winproxy/tests/requirements-py27.txt
cffi_version=$(sed -n 's/^cffi==\([0-9.]*\).*/\1/p' "$requirements")
mkdir -p "$out/src"
if [ $# -eq 4 ]; then
  # That version's line and pycparser's, as a requirements file of its own.
  cffi_version=$4
  versions=winproxy/tests/requirements-cffi-versions.txt
  grep -q "^cffi==$cffi_version " "$versions" ||
    { echo "build_windows_cffi_backend: cffi $cffi_version is not pinned in $versions" >&2; exit 1; }
  requirements="$out/src/requirements.txt"
  grep -e "^cffi==$cffi_version " -e '^pycparser==' "$versions" >"$requirements"
fi
ffi_version=$(dpkg-query -W -f='${Version}' libffi-dev)
ffi_upstream=${ffi_version%%-*}
pyd="$out/_cffi_backend.pyd"
[ -f "$pyd" ] || echo "build_windows_cffi_backend: building cffi $cffi_version's backend for the" \
  "Windows Python over a static libffi $ffi_upstream, in $out (once: about 15 s)" >&2

# libffi, static, for the target.
libffi="$out/libffi"
if [ ! -f "$libffi/lib/libffi.a" ]; then
  ffi_src="$out/src/libffi-$ffi_upstream"
  if [ ! -f "$ffi_src/configure" ]; then
    rm -rf "$ffi_src"
    (cd "$out/src" && apt-get source -qq -o APT::Sandbox::User=root "libffi=$ffi_version" >/dev/null 2>&1) ||
      { echo "build_windows_cffi_backend: no source package libffi $ffi_version (deb-src entries: make setup)" >&2; exit 1; }
  fi
  rm -rf "$out/libffi-build" "$libffi"
  mkdir -p "$out/libffi-build"
  (
    cd "$out/libffi-build"
    "../src/libffi-$ffi_upstream/configure" --host=$host --disable-shared --enable-static \
      --disable-docs --disable-multi-os-directory CC="$cc" CFLAGS="$cflags" >configure.log 2>&1 &&
      make -j "$jobs" >make.log 2>&1
  ) || { echo "build_windows_cffi_backend: libffi failed; see $out/libffi-build/*.log" >&2; exit 1; }
  mkdir -p "$libffi/include" "$libffi/lib.tmp"
  cp "$out/libffi-build/include/ffi.h" "$out/libffi-build/include/ffitarget.h" "$libffi/include/"
  cp "$out/libffi-build/.libs/libffi.a" "$libffi/lib.tmp/"
  mv "$libffi/lib.tmp" "$libffi/lib"
fi

# cffi's source distribution: pip keeps it only when its hash is the pinned one
# (the requirements pin pycparser too, whose source comes along unused).
sdist="$out/src/cffi-$cffi_version.tar.gz"
cffi_src="$out/src/cffi-$cffi_version"
if [ ! -f "$cffi_src/c/_cffi_backend.c" ]; then
  if [ ! -f "$sdist" ]; then
    "$python2" -m pip download --quiet --disable-pip-version-check \
      --no-binary :all: --no-deps --require-hashes -r "$requirements" -d "$out/src" 2>/dev/null ||
      { echo "build_windows_cffi_backend: no cffi $cffi_version source matching the pinned hash" >&2; exit 1; }
  fi
  tar -xzf "$sdist" -C "$out/src"
fi

# The backend: FFI_BUILDING makes ffi.h declare a static libffi.
if [ ! -f "$pyd" ]; then
  mkdir -p "$out/link"
  # Sources before cffi 1.1 define ffi_prep_closure for their own libffi
  # before they include ffi.h, whose declaration it then turns into a
  # conflicting one: ffi.h goes first.
  first=()
  grep -q '^#define ffi_prep_closure(' "$cffi_src/c/misc_win32.h" && first=(-include ffi.h)
  "$cc" $cflags -DFFI_BUILDING=1 -DNDEBUG -I"$python_dir/include" -I"$libffi/include" "${first[@]}" \
    -shared -static-libgcc -o "$out/link/_cffi_backend.pyd" "$cffi_src/c/_cffi_backend.c" \
    "$libffi/lib/libffi.a" "$python_dir/libpython27.dll.a"
  mv "$out/link/_cffi_backend.pyd" "$pyd"
fi
echo "build_windows_cffi_backend: $pyd"
