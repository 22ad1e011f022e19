#!/usr/bin/env bash
# The fuzzers, in one of two ways:
# - exploring (make fuzz): the fuzz targets of sqlite_ext/fuzz, built with
#   clang++ (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) into a
#   build directory of their own and run as its tests (label `fuzz`,
#   sqlite_ext/fuzz/CMakeLists.txt says what each keeps), each for FUZZ_SECONDS
#   seconds (default 45), BUILD_JOBS at once (make's JOBS; by default as many
#   as there are cores); then the proxy module's fuzzer (winproxy/tests/
#   fuzz_module.py) in build-asan/ for FUZZ_SECONDS, from new seeds;
# - replaying (--replay, the long check's sqlite_ext_fuzz): the same targets,
#   each FUZZ_RUNS inputs (default 4000000) from the repo's seeds alone, with a
#   libFuzzer seed that the commit under test decides (scripts/source_id.sh):
#   the same commit checks the same inputs every time.
# It says first what it runs, then how many inputs each target ran.
# Usage: [FUZZ_SECONDS=N] scripts/fuzz.sh [build-dir, default build-fuzz]
#        [FUZZ_RUNS=N] scripts/fuzz.sh --replay build-dir
set -euo pipefail
cd "$(dirname "$0")/.."
replay=false
if [ "${1:-}" = --replay ]; then
  replay=true
  shift
fi
seconds=${FUZZ_SECONDS:-45}
runs=${FUZZ_RUNS:-4000000}
build=${1:-build-fuzz}
at_once=${BUILD_JOBS:-$(nproc)}

command -v clang++ >/dev/null || {
  echo "fuzz.sh: clang++ is missing; the fuzz targets need clang with libFuzzer" \
    "(Debian packages clang and libclang-rt-dev, which scripts/setup.sh installs)" >&2
  exit 1
}
[ -f "$build/CMakeCache.txt" ] ||
  echo "fuzz: building the fuzz targets with clang++ in $build (once: about 20 s)"
if $replay; then
  source_id=$(scripts/source_id.sh)
  # libFuzzer takes any seed but 0, which asks it for a random one.
  seed=$((16#${source_id:0:7} + 1))
  mode=(-DFUZZ_RUNS="$runs" -DFUZZ_SEED="$seed")
else
  mode=(-DFUZZ_RUNS=0 -DFUZZ_SECONDS="$seconds")
fi
cmake -S sqlite_ext/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${mode[@]}" >/dev/null
cmake --build "$build" -j "$at_once" >"$build/build.log" 2>&1 || {
  cat "$build/build.log"
  echo "fuzz.sh: the fuzz targets did not build (libFuzzer's runtime comes with" \
    "libclang-rt-dev)" >&2
  exit 1
}
count=$(ctest --test-dir "$build" -N -L fuzz | sed -n 's/^Total Tests: //p')
if $replay; then
  # What an earlier replay found would change what this one starts from.
  rm -rf "$build/replay"
  for seeds in sqlite_ext/fuzz/seeds/*/; do
    mkdir -p "$build/replay/$(basename "$seeds")"
  done
  echo "fuzz: $count targets replaying $runs inputs each with seed $seed (of $source_id)," \
    "$at_once at once, in $build"
else
  rounds=$(((count + at_once - 1) / at_once))
  echo "fuzz: $count targets for $seconds s each, $at_once at once, in $build" \
    "(about $((rounds * seconds)) s; FUZZ_SECONDS sets each target's time)"
fi
status=0
ctest --test-dir "$build" -L fuzz -j "$at_once" --output-on-failure || status=$?
# The inputs each target ran, from libFuzzer's final statistics in CTest's log.
awk '/^[0-9]+\/[0-9]+ Test: / { target = $3 }
     /^stat::number_of_executed_units:/ { print target ": " $2 " executions" }' \
  "$build/Testing/Temporary/LastTest.log"
[ $status -eq 0 ] || echo "fuzz: keep what failed: copy $build/crash-<target>-* into" \
  "sqlite_ext/fuzz/seeds/<target>/, which every run starts from"
if ! $replay; then
  echo "fuzz: the proxy module's fuzzer for $seconds s in build-asan/"
  FUZZ_SECONDS=$seconds cmake --build build-asan --target winproxy_fuzz_explore || status=$?
fi
exit $status
