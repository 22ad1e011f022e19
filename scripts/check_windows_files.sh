#!/usr/bin/env bash
# Checks the Windows files as installed by a cross-build, with objdump, from
# what their PE headers, import tables, export tables and version resources say:
#   scripts/check_windows_files.sh win32 DIR     (build/windows/win32-install)
#   scripts/check_windows_files.sh win64 DIR     (build/windows/win64-install)
#   scripts/check_windows_files.sh win32|win64 DIR --without-module
#     (a build without Python 2.7, whose files are the DLL alone)
# - orvane_sqlite_ext.dll: PE32 for i386 (win32) or PE32+ for x86-64 (win64);
#   exports exactly sqlite3_extension_init and sqlite3_orvanesqliteext_init,
#   undecorated; imports from KERNEL32.dll and the C runtime msvcrt.dll only;
#   its code holds SSE2 byte compares (the path comparator's 16-byte blocks,
#   -msse2 on win32).
# - _winproxy_native.pyd: PE32 for i386 or PE32+ for x86-64; exports exactly
#   init_winproxy_native; imports from python27.dll, WINHTTP.dll, KERNEL32.dll
#   and msvcrt.dll only, the platform functions from WINHTTP.dll and
#   KERNEL32.dll, and from python27.dll exactly the names that
#   cmake/python27/python27.def lists (so the list holds nothing unused), on
#   win64 with Py_InitModule4 under the 64-bit runtime's name Py_InitModule4_64.
# - each: a version resource naming the file and the release in VERSION, and
#   no link time in the PE header (a reproducible build); the Windows version
#   the PE header declares it needs (operating system and subsystem version):
#   4.0 (Windows NT 4.0) for the win32 files, 4.0 and 5.2 (XP x64 and Server
#   2003) for the win64 DLL. What a file really needs is what its imports do:
#   every imported name has a line in scripts/windows_minimums.txt, and
#   docs/windows.md states, in its row for ARCH/FILE, the latest Windows
#   those lines give (for win64, at least the first 64-bit Windows).
# Prints each finding; any failed check names what was found and exits 1.
set -euo pipefail
usage() {
  echo "usage: $0 win32|win64 DIR [--without-module]" >&2
  exit 2
}
case $# in
  2) ;;
  3) [ "$3" = --without-module ] || usage ;;
  *) usage ;;
esac
arch=$1
with_module=true
[ $# -eq 3 ] && with_module=false
case $arch in
  win32) objdump=i686-w64-mingw32-objdump format=pei-i386 magic=$'010b\t(PE32)' subsystem=4.0 bits=32
    init_name=Py_InitModule4 floor=any ;;
  win64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 magic=$'020b\t(PE32+)' subsystem=5.2 bits=64
    init_name=Py_InitModule4_64 floor=x64 ;;
  *) usage ;;
esac
dir=$(cd "$2" && pwd)
cd "$(dirname "$0")/.."
command -v "$objdump" >/dev/null || { echo "check_windows_files: $objdump is missing; run make setup" >&2; exit 1; }

failures=0
fail() {
  echo "check_windows_files: FAIL: $*" >&2
  failures=$((failures + 1))
}

# Sorted, one per line: the file's exported names; its imported DLLs (lower
# case, as Windows compares them); the names it imports from one DLL.
exports_of() {
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { in_names = 1; next }
    in_names && /^\t\[ *[0-9]+\] / { print $NF; next }
    { in_names = 0 }' | sort
}
export_address_count() {
  local hex
  hex=$("$objdump" -p "$1" | awk '/^\tExport Address Table[ \t]+[0-9a-f]+$/ && !seen++ { print $NF }')
  echo $((16#${hex:-0}))
}
imported_dlls() {
  "$objdump" -p "$1" | awk '/^\tDLL Name: / { print tolower($3) }' | sort
}
imports_from() {
  "$objdump" -p "$1" | awk -v dll="$2" '
    /^\tDLL Name: / { current = tolower($3); next }
    current == dll && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print $NF; next }
    /^$/ { current = "" }' | sort
}
# Every imported name as "dll name" (the DLL in lower case), sorted.
all_imports() {
  "$objdump" -p "$1" | awk '
    /^\tDLL Name: / { current = tolower($3); next }
    current != "" && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print current, $NF; next }
    /^$/ { current = "" }' | sort
}
lines() { printf '%s\n' "$@" | sort; }
one_line() { paste -sd ' ' <<<"$1"; }

# check_pe FILE: an image of the architecture's format (PE32 for i386, or
# PE32+ for x86-64), with no link time (objdump shows the time 0 as a date, in
# UTC here). A file that the architecture's objdump cannot read at all ends
# the checks here.
check_pe() {
  local header
  header=$(TZ=UTC "$objdump" -p "$1" 2>&1) || {
    echo "check_windows_files: FAIL: $1 is no $arch Windows file: $header" >&2
    exit 1
  }
  grep -q "file format $format\$" <<<"$header" || fail "$1 is not a $format file: $(grep -m1 'file format' <<<"$header")"
  grep -qx "Magic"$'\t\t\t'"$magic" <<<"$header" || fail "$1 is not ${magic#*	}: $(grep -m1 '^Magic' <<<"$header")"
  # Reproducible: no link time in the header.
  grep -qx $'Time/Date\t\tThu Jan  1 00:00:00 1970' <<<"$header" ||
    fail "$1 carries a link time: $(grep -m1 '^Time/Date' <<<"$header")"
  # The Windows version the header declares (what the file really needs is
  # check_minimum's).
  local declared
  declared=$(awk -F'\t+' '$1 ~ /^(Major|Minor)(OSystem|Subsystem)Version$/ { printf "%s ", $2 }' <<<"$header")
  [ "$declared" = "4 0 ${subsystem%.*} ${subsystem#*.} " ] ||
    fail "$1 declares OS and subsystem versions $declared, not 4.0 and $subsystem"
  echo "  declares Windows: OS 4.0, subsystem $subsystem"
}

# check_exports FILE NAME...: exports exactly these names, and no entry by ordinal only.
check_exports() {
  local file=$1
  shift
  local got
  got=$(exports_of "$file")
  [ "$got" = "$(lines "$@")" ] || fail "$file exports [$(one_line "$got")], expected [$*]"
  [ "$(export_address_count "$file")" = "$#" ] || fail "$file has $(export_address_count "$file") export addresses, expected $#"
  echo "  exports: $(one_line "$got")"
}

# check_dlls FILE REQUIRED... -- ALLOWED...: imports every required DLL and nothing outside both lists.
check_dlls() {
  local file=$1
  shift
  local required=() allowed=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do required+=("$1"); shift; done
  shift
  allowed=("${required[@]}" "$@")
  local dlls dll allowed_dll
  dlls=$(imported_dlls "$file")
  for dll in "${required[@]}"; do
    grep -qx "$dll" <<<"$dlls" || fail "$file does not import $dll (imports: $(one_line "$dlls"))"
  done
  # Matched in the shell: with pipefail, printf | grep -q fails whenever grep
  # stops reading at an early match before printf has written the rest.
  local known
  for dll in $dlls; do
    known=false
    for allowed_dll in "${allowed[@]}"; do [ "$dll" = "$allowed_dll" ] && known=true; done
    $known || fail "$file imports $dll, which it must not"
  done
  echo "  imports from: $(one_line "$dlls")"
}

# check_imports_include FILE DLL NAME...: these names are imported from DLL.
check_imports_include() {
  local file=$1 dll=$2
  shift 2
  local got name
  got=$(imports_from "$file" "$dll")
  for name in "$@"; do
    grep -qx "$name" <<<"$got" || fail "$file does not import $name from $dll"
  done
}

# check_sse2 FILE: the code holds SSE2 byte compares on xmm registers.
check_sse2() {
  local count
  count=$("$objdump" -d "$1" | grep -cE $'\t(pcmpeqb|pmovmskb) +%xmm' || true)
  [ "$count" -gt 0 ] || fail "$1 holds no SSE2 byte compares (built without -msse2?)"
  echo "  SSE2 byte compares (pcmpeqb, pmovmskb): $count"
}

# check_minimum FILE: each imported name has a line in windows_minimums.txt,
# and docs/windows.md's row for ARCH/FILE states the latest Windows they give,
# or the architecture's first Windows where that is later.
# ORVANE_WINDOWS_MINIMUMS and ORVANE_WINDOWS_PAGE, absolute paths, stand in for
# the two files (scripts/tests/windows_minimums_test.py).
minimums=${ORVANE_WINDOWS_MINIMUMS:-scripts/windows_minimums.txt}
windows_page=${ORVANE_WINDOWS_PAGE:-docs/windows.md}
check_minimum() {
  local file=$1 row="\`$arch/$(basename "$1")\`"
  local found line needs stated
  found=$(all_imports "$file" | awk -v floor="$floor" '
    FNR == NR {
      if ($1 == "version") {
        rank[$2] = ++versions
        text[$2] = $3
        for (i = 4; i <= NF; i++) text[$2] = text[$2] " " $i
      } else if (NF >= 3 && $1 !~ /^#/) {
        if (!($1 in rank)) print "unranked " $1
        for (i = 3; i <= NF; i++) key[$2 " " $i] = $1
      }
      next
    }
    {
      k = ($0 in key) ? key[$0] : (($1 " *") in key) ? key[$1 " *"] : ""
      if (k == "") { print "unlisted " $0; next }
      if (rank[k] > rank[best]) { best = k; why = $0 }
    }
    END {
      if (rank[floor] > rank[best]) { best = floor; why = "the first Windows of its architecture" }
      print "needs " text[best] " (" why ")"
      print "text " text[best]
    }' "$minimums" -)
  while IFS= read -r line; do
    case $line in
      unranked\ *) fail "$minimums ranks no version ${line#unranked }" ;;
      unlisted\ *) fail "$file imports ${line#unlisted }, which $minimums does not list: add the Windows it needs" ;;
    esac
  done <<<"$found"
  needs=$(sed -n 's/^text //p' <<<"$found")
  stated=$(awk -F' *[|] *' -v row="$row" '$2 == row { print $3 }' "$windows_page")
  [ "$stated" = "$needs" ] ||
    fail "$windows_page states that $row needs '${stated:-nothing}'; its imports need '$needs'"
  echo "  needs: $(sed -n 's/^needs //p' <<<"$found")"
}

# check_version FILE: carries a version resource naming this release and the file.
version=$(head -n 1 VERSION)
check_version() {
  local text
  text=$(strings -el "$1")
  grep -qx "$version" <<<"$text" || fail "$1 has no version resource of $version"
  grep -qx "$(basename "$1")" <<<"$text" || fail "$1's version resource does not name $(basename "$1")"
  echo "  version resource: $version"
}

sqlite_dll=$dir/orvane_sqlite_ext.dll
module=$dir/_winproxy_native.pyd
files=("$sqlite_dll")
$with_module && files+=("$module")
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "check_windows_files: FAIL: $file is missing" >&2; exit 1; }
done

echo "$sqlite_dll"
check_pe "$sqlite_dll"
check_exports "$sqlite_dll" sqlite3_extension_init sqlite3_orvanesqliteext_init
check_dlls "$sqlite_dll" kernel32.dll -- msvcrt.dll
check_minimum "$sqlite_dll"
check_version "$sqlite_dll"
check_sse2 "$sqlite_dll"

if ! $with_module; then
  [ "$failures" -eq 0 ] || { echo "check_windows_files: $failures check(s) failed" >&2; exit 1; }
  echo "check_windows_files: the $bits-bit Windows DLL passes; $module is not checked:" \
    "this build has no Python 2.7, so it was not built"
  exit 0
fi

echo "$module"
check_pe "$module"
check_exports "$module" init_winproxy_native
check_dlls "$module" python27.dll winhttp.dll kernel32.dll -- msvcrt.dll
check_imports_include "$module" winhttp.dll WinHttpOpen WinHttpCloseHandle WinHttpGetProxyForUrl \
  WinHttpGetIEProxyConfigForCurrentUser WinHttpGetDefaultProxyConfiguration
check_imports_include "$module" kernel32.dll GlobalFree GetLastError
check_minimum "$module"
check_version "$module"
python_def=cmake/python27/python27.def
python_imports=$(imports_from "$module" python27.dll)
python_listed=$(awk -v init="$init_name" '/^EXPORTS/ { listed = 1; next }
  listed && NF && $1 !~ /^;/ { print ($1 == "Py_InitModule4" ? init : $1) }' "$python_def" | sort)
if [ "$python_imports" = "$python_listed" ]; then
  echo "  python27.dll names: $(wc -l <<<"$python_imports"), as $python_def lists them"
else
  fail "$module imports from python27.dll what $python_def does not list, or the list names what it does not use:
$(diff <(echo "$python_listed") <(echo "$python_imports") | grep '^[<>]' | sed 's/^</  listed, unused:/; s/^>/  used, unlisted:/')"
fi

if [ "$failures" -gt 0 ]; then
  echo "check_windows_files: $failures check(s) failed" >&2
  exit 1
fi
echo "check_windows_files: both $bits-bit Windows files pass"
