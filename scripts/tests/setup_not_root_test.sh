#!/usr/bin/env bash
# scripts/setup.sh run by a user who is not root on a machine that lacks two
# packages: it must print the exact commands to run as root and stop, having
# run none of them. id, dpkg, dpkg-query and apt-get are stand-ins on PATH
# (apt-get records a call), and a copy of the scripts whose
# debian_source_entries.sh prints the machine's deb-src file as it stands, so
# that only the two packages are missing.
#   scripts/tests/setup_not_root_test.sh WORKDIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?usage: $0 WORKDIR}
rm -rf "$work"
mkdir -p "$work/bin"
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1" && chmod +x "$work/bin/$1"; }
stub id 'echo 1000'
stub dpkg 'echo i386'
stub dpkg-query 'case $3 in wine64|valgrind) exit 1 ;; *) echo "install ok installed" ;; esac'
stub apt-get "touch '$work/apt-get-called'"
cp -r "$repo/scripts" "$work/scripts"
entries=/etc/apt/sources.list.d/orvane-deb-src.sources
stub_entries="cat '$entries' 2>/dev/null || true"
printf '#!/usr/bin/env bash\n%s\n' "$stub_entries" >"$work/scripts/debian_source_entries.sh"

status=0
output=$(PATH="$work/bin:$PATH" "$work/scripts/setup.sh" 2>&1) || status=$?
expected="setup: not root; run these as root (sudo or su), then make setup again:"
# A machine that never ran set-up lacks the deb-src file as well.
[ -f "$entries" ] || expected+="
  $(printf %q "$work/scripts/debian_source_entries.sh") >$entries"
expected+="
  apt-get update
  apt-get install -y --no-install-recommends wine64 valgrind"
fail() { echo "setup_not_root_test: FAIL: $*" >&2; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, not 1; output: $output"
[ "$output" = "$expected" ] || fail "the output was
$output
and not
$expected"
[ ! -e "$work/apt-get-called" ] || fail "apt-get ran"
echo "setup_not_root_test: the root commands printed, none run"
