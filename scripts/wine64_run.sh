#!/usr/bin/env bash
# Runs a 64-bit Windows console program under Debian's wine64, headless and
# quiet, passing standard input, output, arguments and the exit code through:
#   scripts/wine64_run.sh PROGRAM.exe [ARGS...]
# The Wine prefix lives beside the program (PROGRAM's directory/wineprefix)
# unless WINEPREFIX names another; it is created unattended on first use.
# Windows paths for the program: Z:/abs/unix/path, or a path relative to the
# current directory; output lines end in CRLF.
set -euo pipefail

wine_dir=/usr/lib/wine # where Debian's wine64 package puts wine64 and wineserver
if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
if [ ! -x "$wine_dir/wine64" ]; then
  echo "wine64_run: $wine_dir/wine64 is missing (Debian package wine64; make setup installs it)" >&2
  exit 2
fi

program=$1
shift
export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wineprefix}
export WINEDEBUG=-all
# No .NET or HTML engine: without them Wine would offer to download them.
export WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY

# First use: build the prefix once, under a lock so that parallel callers
# wait for it, and wait for the wineserver to write the registry out before
# marking the prefix ready.
ready="$WINEPREFIX.ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      log="$WINEPREFIX.log"
      if ! { "$wine_dir/wine64" wineboot --init && "$wine_dir/wineserver" -w; } >"$log" 2>&1; then
        echo "wine64_run: creating the Wine prefix $WINEPREFIX failed; see $log" >&2
        exit 1
      fi
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$wine_dir/wine64" "$program" "$@"
