#!/usr/bin/env bash
# Copies the sources of a git checkout into another folder: the files git
# tracks, as they stand in the working tree (so uncommitted changes to them
# count), and nothing else: no build tree, whatever its name, no untracked or
# ignored file. A tracked file deleted from the working tree is left out.
#   scripts/copy_sources.sh CHECKOUT DEST
# The second build of scripts/check_reproducible.sh and the build in a path
# with a space (scripts/tests/) start from such a copy.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 CHECKOUT DEST" >&2; exit 2; }
mkdir -p "$2"
(cd "$1" && git ls-files -z --cached | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
  tar -xf - -C "$2"
