#!/usr/bin/env bash
# Builds the release a second time, from a copy of the sources in another
# folder, into another build tree configured with only what the release needs,
# and checks that it gives the same bytes as a release made before:
#   scripts/check_reproducible.sh FIRST_DIST SCRATCH_DIR
# The copy holds the files git tracks, as they stand (scripts/copy_sources.sh:
# uncommitted changes count, build trees and untracked files never come
# along), and the release is dated as the first one was (the last commit of
# this checkout, or SOURCE_DATE_EPOCH). Any file that differs is named, and so
# are the files inside an archive that differ.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 FIRST_DIST SCRATCH_DIR" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
first=$(cd "$1" && pwd)
mkdir -p "$2"
scratch=$(cd "$2" && pwd)
rm -rf "$scratch/src" "$scratch/build" "$scratch/unpacked"
mkdir -p "$scratch/src"

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct)}
"$repo/scripts/copy_sources.sh" "$repo" "$scratch/src"

echo "check_reproducible: building the release in $scratch/build"
cmake -S "$scratch/src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log" >&2; exit 1; }
cmake --build "$scratch/build" --target release -j "${BUILD_JOBS:-2}" \
  >"$scratch/build.log" 2>&1 || { tail -n 40 "$scratch/build.log" >&2; exit 1; }
second=$scratch/build/dist

# unpack ARCHIVE DIR: the archive's files, with their digests in DIR.sums.
unpack() {
  mkdir -p "$2"
  (cd "$2" && cmake -E tar xf "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$2.sums"
}
status=0
listing() { (cd "$1" && ls); }
if [ "$(listing "$first")" != "$(listing "$second")" ]; then
  echo "check_reproducible: FAIL: the releases hold different files:" >&2
  diff <(listing "$first") <(listing "$second") >&2 || true
  status=1
fi
for file in $(listing "$first"); do
  [ -f "$second/$file" ] || continue
  if cmp -s "$first/$file" "$second/$file"; then
    echo "  same: $file"
    continue
  fi
  echo "check_reproducible: FAIL: $file differs" >&2
  status=1
  case $file in
    *.zip | *.tar.gz | *.whl)
      unpack "$first/$file" "$scratch/unpacked/first/$file"
      unpack "$second/$file" "$scratch/unpacked/second/$file"
      diff "$scratch/unpacked/first/$file.sums" "$scratch/unpacked/second/$file.sums" >&2 ||
        echo "  (the same files inside: the archive's own fields differ)" >&2
      ;;
  esac
done
[ "$status" -eq 0 ] && echo "check_reproducible: the second build gives the same bytes ($first, $second)"
exit "$status"
