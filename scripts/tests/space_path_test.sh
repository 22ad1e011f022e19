#!/usr/bin/env bash
# The project configured, built and tested where its path holds a space, as in
# a clone named "my clone": the sources copied (scripts/copy_sources.sh) into
# WORKDIR/my clone, built in its "build 2", and the tests not labelled long
# run there, the Windows hosts built by third-party configure scripts
# included. CPython's source comes from SOURCES_DIR, so nothing is fetched twice.
# The tree is removed when every test passed.
#   scripts/tests/space_path_test.sh CHECKOUT WORKDIR SOURCES_DIR [CMAKE ARGUMENTS...]
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 CHECKOUT WORKDIR SOURCES_DIR [CMAKE ARGUMENTS...]" >&2; exit 2; }
checkout=$1 clone=$2/"my clone" sources_dir=$3
shift 3
build="$clone/build 2"
jobs=${BUILD_JOBS:-2}
# The copy is no git checkout: the release it makes is dated as this checkout's.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$checkout" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
# A run cut short may have left its Wine prefixes' servers up: they are
# stopped before their tree goes.
for prefix in "$build"/windows/*prefix* "$build"/windows/wine-templates/*; do
  if [ -f "$prefix/.ready" ]; then
    "$checkout/scripts/wine.sh" "$(cat "$prefix/.ready")" stop "$prefix" || true
  fi
done
rm -rf "$clone"
"$checkout/scripts/copy_sources.sh" "$checkout" "$clone"
echo "space_path_test: configuring and building $build"
# failed WHAT LOG STATUS: the step's status and the last lines of its log.
failed() {
  tail -n 30 "$2"
  echo "space_path_test: $1 failed with status $3; the whole log: $2" >&2
  exit 1
}
status=0
cmake -S "$clone" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_SOURCES_DIR="$sources_dir" "$@" >"$clone.configure.log" 2>&1 || status=$?
[ $status -eq 0 ] || failed configuring "$clone.configure.log" $status
cmake --build "$build" -j "$jobs" >"$clone.build.log" 2>&1 || status=$?
[ $status -eq 0 ] || failed building "$clone.build.log" $status
echo "space_path_test: the tests not labelled long, in $build"
ctest --test-dir "$build" -LE long -j "$jobs" --output-on-failure
# Passed: the tree goes; a failed one stays to be looked into.
rm -rf "$clone"
