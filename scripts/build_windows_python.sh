#!/usr/bin/env bash
# Builds a 32-bit or 64-bit Windows Python 2.7.18 (python27.dll, python.exe
# and the standard library's Python files) with i686 or x86_64 mingw-w64, to
# run the shipped .pyd of that width under Wine:
#   scripts/build_windows_python.sh win32|win64 OUTDIR
#     OUTDIR/python.exe, OUTDIR/python27.dll, OUTDIR/libpython27.dll.a,
#     OUTDIR/include/ (Include/ and PC/pyconfig.h for extensions), OUTDIR/Lib/
# The source is upstream's tarball as Debian bullseye ships it
# (scripts/fetch_python27_source.sh, into ORVANE_SOURCES when set, which a
# build tree shares among its builds, else OUTDIR/src). The runtime is
# configured by CPython's own PC/pyconfig.h alone, so it shares nothing with
# the header the module is built with. The core's files are those of
# PCbuild/pythoncore.vcxproj; the patches for MinGW are in
# scripts/patches/python27-mingw/, one file each with its reason. Both widths
# build the same patched source with the same steps; python27.dll carries
# PC/python_nt.rc, whose string 1000 is sys.winver ("2.7", as the project
# files of the source set it for both widths; without it sys.winver is empty).
# Each step is skipped when its result is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 win32|win64 OUTDIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
# -msse2 -mfpmath=sse (32-bit): MinGW leaves the x87 unit at extended
# precision, which breaks the correctly rounded float repr; with SSE2 doubles
# are doubles (the 64-bit target computes in SSE2 always).
# _USE_32BIT_TIME_T (32-bit): PC/pyconfig.h says time_t has 4 bytes for this
# compiler, and mingw-w64 makes it 8 unless told so; on 64-bit both say 8,
# and mingw-w64 refuses the macro there.
case $1 in
  win32) host=i686-w64-mingw32 bits=32 target_flags=(-msse2 -mfpmath=sse -D_USE_32BIT_TIME_T) ;;
  win64) host=x86_64-w64-mingw32 bits=64 target_flags=() ;;
  *) usage ;;
esac
mkdir -p "$2"
out=$(cd "$2" && pwd)
cc=$host-gcc-win32
windres=$host-windres
for tool in "$cc" "$windres" apt-get patch; do
  command -v "$tool" >/dev/null || { echo "build_windows_python: $tool is missing; run make setup" >&2; exit 1; }
done
jobs=${BUILD_JOBS:-$(nproc)}

src="$out/src/Python-2.7.18"
[ -f "$out/python.exe" ] && [ -f "$out/Lib/os.py" ] ||
  echo "build_windows_python: building a $bits-bit Windows Python 2.7.18 in $out with $jobs jobs" \
    "(once: about 20 s with 3 jobs)" >&2

# The source, unpacked from the orig tarball and patched for MinGW.
if [ ! -f "$src/.patched" ]; then
  tarball=$(scripts/fetch_python27_source.sh "${ORVANE_SOURCES:-$out/src}")
  rm -rf "$src"
  mkdir -p "$out/src"
  tar -xzf "$tarball" -C "$out/src"
  for patch in scripts/patches/python27-mingw/*.patch; do
    patch -s -d "$src" -p1 <"$patch"
  done
  touch "$src/.patched"
fi

# The Windows headers are named in mixed case in a few places (<Windows.h>,
# <MSTcpIP.h>); mingw-w64's are lower case on a case-sensitive file system.
shims="$out/header-case"
mkdir -p "$shims"
for name in Windows MSTcpIP; do
  lower=$(echo "$name" | tr '[:upper:]' '[:lower:]')
  [ -f "$shims/$name.h" ] || echo "#include <$lower.h>" >"$shims/$name.h"
done

# PC/import_nt.c includes "importdl.h" from Python/.
flags=(-O2 "${target_flags[@]}" -DNDEBUG -DPy_BUILD_CORE -DPy_ENABLE_SHARED
  -D_USRDLL -I"$src/Include" -I"$src/PC" -I"$src/Python"
  -I"$src/Modules/zlib" -I"$shims" -w)

# The core's C files, in the order the project file lists them.
sources=$(grep -o 'ClCompile Include="[^"]*\.c"' "$src/PCbuild/pythoncore.vcxproj" |
  sed -e 's/^ClCompile Include="\.\.\\//' -e 's/"$//' -e 's/\\/\//g')
objects="$out/obj"
mkdir -p "$objects"
# The flags go to every compile through a response file.
printf '%q\n' "${flags[@]}" >"$objects/flags.rsp"
compile() { # compile SOURCE: one object, written whole or not at all
  local object="$objects/${1//\//_}.o"
  [ -f "$object" ] && return 0
  "$cc" @"$objects/flags.rsp" -c "$src/$1" -o "$object.tmp" && mv "$object.tmp" "$object"
}
export -f compile
export objects src cc
dll="$out/python27.dll"
resource="$objects/python_nt.res.o"
# A DLL linked without the version resource (by an earlier form of this
# script) is linked again, with it.
if [ ! -f "$dll" ] || [ ! -f "$resource" ]; then
  echo "$sources" | xargs -P "$jobs" -I{} bash -c 'compile "$1"' _ {} ||
    { echo "build_windows_python: compiling the core failed" >&2; exit 1; }
  object_list=()
  for source in $sources; do object_list+=("$objects/${source//\//_}.o"); done
  # The version resource: PC/python_nt.rc reads the header the project files
  # generate, pythonnt_rc.h (FIELD3: micro * 1000 + release level 15, final,
  # * 10 + serial 0).
  mkdir -p "$out/rc"
  printf '%s\n' '#define FIELD3 18150' '#define MS_DLL_ID "2.7"' \
    '#define PYTHON_DLL_NAME "python27.dll"' >"$out/rc/pythonnt_rc.h"
  "$windres" --preprocessor="$cc" --preprocessor-arg=-E --preprocessor-arg=-xc-header \
    --preprocessor-arg=-DRC_INVOKED -I"$out/rc" -I"$src/Include" -I"$src/PC" \
    -i "$src/PC/python_nt.rc" -o "$resource.tmp"
  mv "$resource.tmp" "$resource"
  object_list+=("$resource")
  # Linked under its own name (the name programs import it by), then moved.
  mkdir -p "$out/link"
  "$cc" -shared -static-libgcc -o "$out/link/python27.dll" "${object_list[@]}" \
    -Wl,--out-implib,"$out/libpython27.dll.a" -ladvapi32 -lshell32 -luser32 -lws2_32
  mv "$out/link/python27.dll" "$dll"
fi

exe="$out/python.exe"
if [ ! -f "$exe" ]; then
  "$cc" "${flags[@]}" -UPy_BUILD_CORE -U_USRDLL -c "$src/Modules/python.c" -o "$objects/python.o"
  "$cc" -static-libgcc -o "$exe.tmp" "$objects/python.o" "$out/libpython27.dll.a"
  mv "$exe.tmp" "$exe"
fi

# The headers extension modules compile against: Include/ and PC/pyconfig.h.
if [ ! -f "$out/include/pyconfig.h" ]; then
  rm -rf "$out/include"
  cp -r "$src/Include" "$out/include"
  cp "$src/PC/pyconfig.h" "$out/include/"
fi

# The standard library's Python files, without its tests and GUI packages.
if [ ! -f "$out/Lib/os.py" ]; then
  rm -rf "$out/Lib.tmp"
  mkdir -p "$out/Lib.tmp"
  tar -C "$src/Lib" --exclude=test --exclude=tests --exclude=idlelib --exclude=lib-tk \
    --exclude='plat-*' --exclude=msilib -cf - . | tar -C "$out/Lib.tmp" -xf -
  rm -rf "$out/Lib"
  mv "$out/Lib.tmp" "$out/Lib"
fi
echo "build_windows_python: $exe"
