#!/usr/bin/env bash
# Prints the path of one deliverable of a Windows cross-build, as the build
# itself wrote it to BUILD_DIR/deliverables.txt (cmake/windows_builds.cmake):
#   scripts/deliverable_path.sh BUILD_DIR orvane_sqlite_ext|_winproxy_native
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR NAME" >&2
  exit 2
fi
list=$1/deliverables.txt
path=$(awk -F '\t' -v name="$2" '$1 == name { print $2 }' "$list" 2>/dev/null || true)
if [ -z "$path" ] || [ ! -f "$path" ]; then
  echo "deliverable_path: no built $2 in $list; run scripts/build_windows.sh" >&2
  exit 1
fi
echo "$path"
