#!/usr/bin/env bash
# Checks that the C and C++ sources are as clang-format lays them out by the
# project's .clang-format; prints each place that is not and fails. In a git
# checkout the files are the tracked ones; in a copy of the sources without
# git (scripts/copy_sources.sh), those under the source folders, which no build
# tree is inside.
#   scripts/check_format.sh CLANG_FORMAT SOURCE_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 CLANG_FORMAT SOURCE_DIR" >&2; exit 2; }
clang_format=$1
# Other versions lay some constructs out otherwise.
if ! "$clang_format" --version 2>/dev/null | grep -q 'version 14\.'; then
  echo "clang-format 14 was not found when the build was configured (found: '$clang_format');" \
    "scripts/setup.sh installs it, then configure again" >&2
  exit 1
fi
cd "$2"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cpp' '*.h' '*.c'
else
  find bench cmake docs scripts sqlite_ext winproxy -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0
fi | xargs -0 -r "$clang_format" --dry-run --Werror
