#!/usr/bin/env bash
# Makes a release archive of the installed 32-bit Windows files into a
# scratch directory and checks it as a user would: it unpacks, holds both
# files and SHA256SUMS, and `sha256sum -c` passes.
#   scripts/check_release_archive.sh INSTALL_DIR SCRATCH_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 INSTALL_DIR SCRATCH_DIR" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
cmake -DINSTALL_DIR="$1" -DARCHIVE="$scratch/release.zip" -P "$repo/cmake/release_archive.cmake"
(cd "$scratch/unpacked" && cmake -E tar xf ../release.zip)
listing=$(cd "$scratch/unpacked" && ls | sort | tr '\n' ' ')
expected="SHA256SUMS _winproxy_native.pyd orvane_sqlite_ext.dll "
[ "$listing" = "$expected" ] || { echo "check_release_archive: FAIL: holds [$listing], expected [$expected]" >&2; exit 1; }
(cd "$scratch/unpacked" && sha256sum -c SHA256SUMS)
