#!/usr/bin/env bash
# Runs Windows console programs under Debian's Wine: 32-bit ones under 32-bit
# Wine through qemu's user-mode emulation (the kernel here runs no 32-bit code
# itself), 64-bit ones under 64-bit Wine directly:
#   scripts/wine.sh win32|win64 start PREFIX    make PREFIX if needed, start its server
#   scripts/wine.sh win32|win64 run PREFIX PROGRAM.exe [ARGS...]
#   scripts/wine.sh win32|win64 stop PREFIX     stop PREFIX's server, wait for it
# A prefix is made for one of the two and keeps it. Headless and quiet;
# standard input, output, arguments and the exit code pass through. Windows
# paths for the program: Z:/abs/unix/path; output lines end in CRLF.
#
# A prefix's wineserver is started once, persistent, and stopped at the end of
# a test run. Left to itself, Wine starts a server that quits the moment its
# last client leaves, and a client that connects in that moment fails
# ("recvmsg: Connection reset by peer"); with one server kept up for the whole
# run, every client finds it there.
set -euo pipefail

wine_dir=/usr/lib/wine # Debian's wine32:i386 (wine) and wine64 (wine64, wineserver64)
usage() {
  echo "usage: $0 win32|win64 start PREFIX | run PREFIX PROGRAM.exe [ARGS...] | stop PREFIX" >&2
  exit 2
}
[ $# -ge 3 ] || usage
arch=$1
command=$2
export WINEPREFIX=$3
shift 3
case $WINEPREFIX in /*) ;; *) WINEPREFIX=$(pwd)/$WINEPREFIX ;; esac

case $arch in
  win32)
    tools=(qemu-i386 "$wine_dir/wine" "$wine_dir/wineserver64")
    wine() { qemu-i386 -L / "$wine_dir/wine" "$@"; }
    ;;
  win64)
    tools=("$wine_dir/wine64" "$wine_dir/wineserver64")
    wine() { "$wine_dir/wine64" "$@"; }
    ;;
  *) usage ;;
esac
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null ||
    { echo "wine: $tool is missing (Debian's qemu-user, wine32:i386, wine64; make setup)" >&2; exit 2; }
done
export WINEARCH=$arch WINEDEBUG=-all
# No .NET or HTML engine: without them Wine would offer to download them.
export WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY

# A made prefix has this file, naming its architecture.
ready=$WINEPREFIX/.ready
if [ -s "$ready" ] && [ "$(cat "$ready")" != "$arch" ]; then
  echo "wine: $WINEPREFIX is a $(cat "$ready") prefix, not $arch" >&2
  exit 2
fi

case $command in
  start)
    [ $# -eq 0 ] || usage
    mkdir -p "$WINEPREFIX"
    # A server that is already up for this prefix (one a run that was cut
    # short left behind) makes the new one quit at once, with status 2, and
    # serves instead. The server outlives this script, so its output goes to a
    # log: holding the caller's output open would keep whoever reads it (CTest,
    # a pipe) waiting until the server stops.
    "$wine_dir/wineserver64" -p </dev/null >>"$WINEPREFIX/wineserver.log" 2>&1 || [ $? -eq 2 ]
    log="$WINEPREFIX/wineboot.log"
    if [ ! -f "$ready" ]; then
      wine wineboot --init </dev/null >"$log" 2>&1 ||
        { echo "wine: creating the prefix $WINEPREFIX failed; see $log" >&2; exit 1; }
      echo "$arch" >"$ready"
    fi
    # The prefix's background programs (services, the desktop) start with the
    # first program a server runs and stay until stop; started here, they hold
    # the log open rather than the output of a later run's caller.
    wine cmd /c exit </dev/null >>"$log" 2>&1 ||
      { echo "wine: the prefix $WINEPREFIX does not start; see $log" >&2; exit 1; }
    ;;
  run)
    [ $# -ge 1 ] || usage
    [ -f "$ready" ] ||
      { echo "wine: no prefix at $WINEPREFIX; run '$0 $arch start $WINEPREFIX' first" >&2; exit 2; }
    wine "$@"
    ;;
  stop)
    [ $# -eq 0 ] || usage
    # Writes the registry out and ends the prefix's programs and server.
    "$wine_dir/wineserver64" -k 2>/dev/null || true
    "$wine_dir/wineserver64" -w
    # The server's socket directory, named after the prefix's device and inode
    # inside a directory of its own in the temporary directory, outlives it.
    server_dir=server-$(stat -c %D "$WINEPREFIX")-$(printf '%x' "$(stat -c %i "$WINEPREFIX")")
    for dir in "${TMPDIR:-/tmp}"/wine-*/"$server_dir"; do
      [ -d "$dir" ] || continue
      rm -rf "$dir"
      rmdir "$(dirname "$dir")" 2>/dev/null || true
    done
    ;;
  *) usage ;;
esac
