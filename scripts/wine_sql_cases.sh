#!/usr/bin/env bash
# Runs the extension's SQL cases (sqlite_ext/tests/sql_cases.txt, through the
# same runner as the Linux shell tests) in a real Windows SQLite shell under
# wine64, once per way of naming the entry point:
#   1. builds the 64-bit Windows DLL from the same sources (build-win64/),
#   2. builds sqlite3.exe from Debian's SQLite source package, or reuses it
#      (build-wine/, scripts/build_wine_sqlite.sh),
#   3. runs the cases with SQLite's default entry rule, then with each of the
#      two entry names, each run printing the runner's "N passed, N failed".
# Ends with the time taken and the total "N passed, N failed"; exits non-zero
# when any case failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started=$(date +%s%N)

scripts/build_windows.sh win64
dll=$(scripts/deliverable_path.sh build-win64 orvane_sqlite_ext)

wine_dir=build-wine
mkdir -p "$wine_dir"
(
  flock 9
  scripts/build_wine_sqlite.sh "$wine_dir"
) 9>"$wine_dir/build.lock"

# The shell sees the Linux file system as drive Z:, with forward slashes.
shell="$(printf '%q' "$root/scripts/wine64_run.sh") $(printf '%q' "$root/$wine_dir/sqlite3.exe")"
lib="Z:$(cd "$(dirname "$dll")" && pwd)/$(basename "$dll")"

passed=0
failed=0
runs_started=$(date +%s%N)
for entry in "" sqlite3_extension_init sqlite3_orvanesqliteext_init; do
  echo "wine64 sqlite3.exe, .load with ${entry:-the default entry rule}:"
  status=0
  output=$(python3 sqlite_ext/tests/run_sql_cases.py --shell "$shell" --lib "$lib" \
    --entry="$entry" --cases sqlite_ext/tests/sql_cases.txt) || status=$?
  sed 's/^/  /' <<<"$output"
  # The runner's closing line: "N passed, N failed".
  summary=$(tail -n 1 <<<"$output")
  if [[ $summary =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
  else
    echo "wine_sql_cases: the runner ended without its summary (exit $status)" >&2
    failed=$((failed + 1))
  fi
  # A runner that failed without counting a failure still fails the run.
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
  fi
done

seconds_since() {
  local ms=$((($(date +%s%N) - $1) / 1000000))
  printf '%d.%03d s' $((ms / 1000)) $((ms % 1000))
}
echo "wine_sql_cases: the three runs took $(seconds_since "$runs_started"), everything $(seconds_since "$started")"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
