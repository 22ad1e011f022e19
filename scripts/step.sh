#!/usr/bin/env bash
# Runs one step of a make target with its output kept in a log file, printing
# one line for the step, and on failure the log's last lines and its path:
#   scripts/step.sh [--new] LOG "what the step does" COMMAND [ARGS...]
# --new starts the log afresh (the first step of a target); later steps append.
set -euo pipefail
mode=append
if [ "${1:-}" = --new ]; then mode=new; shift; fi
log=${1:?usage: scripts/step.sh [--new] LOG WHAT COMMAND...}
what=${2:?usage: scripts/step.sh [--new] LOG WHAT COMMAND...}
shift 2
mkdir -p "$(dirname "$log")"
[ "$mode" = new ] && : >"$log"
echo "$what"
{ echo "== $what: $*"; } >>"$log"
if ! "$@" >>"$log" 2>&1; then
  echo "failed: $what; the last lines of $log:" >&2
  tail -n 30 "$log" >&2
  echo "(the whole output is in $log)" >&2
  exit 1
fi
