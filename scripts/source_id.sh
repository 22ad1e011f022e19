#!/usr/bin/env bash
# Prints what names the sources under test, for the fuzzers' replays to derive
# their seeds from: the commit git has checked out, or, in a copy without git
# (scripts/copy_sources.sh), a SHA-256 of the source files' names and contents.
# The same commit always gives the same answer; a change to the sources that is
# not committed does not change it.
#   scripts/source_id.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# A copy made inside another checkout (a build folder) is not that checkout.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  git rev-parse HEAD
else
  find CMakeLists.txt Makefile cmake scripts sqlite_ext winproxy -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1
fi
