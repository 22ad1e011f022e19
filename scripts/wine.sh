#!/usr/bin/env bash
# Runs Windows console programs under Debian's Wine: 32-bit ones under 32-bit
# Wine through qemu's user-mode emulation (the kernel here runs no 32-bit code
# itself), 64-bit ones under 64-bit Wine directly:
#   scripts/wine.sh win32|win64 start PREFIX [TEMPLATES]
#                                      make PREFIX if needed, start its server
#   scripts/wine.sh win32|win64 run PREFIX PROGRAM.exe [ARGS...]
#   scripts/wine.sh win32|win64 stop PREFIX     stop PREFIX's server, wait for it
# A prefix is made for one of the two and keeps it. Headless and quiet;
# standard input, output, arguments and the exit code pass through. Windows
# paths for the program: Z:/abs/unix/path; output lines end in CRLF.
#
# A prefix holds a copy of every Windows DLL and program of Wine (some 530 MB
# for 32-bit, 1.2 GB for 64-bit). With TEMPLATES, a folder that the prefixes
# of one build share, a new prefix is instead a copy of TEMPLATES/ARCH, a
# prefix made there once, in which each of those files is a symbolic link to
# the identical file of Wine's installation: a few tens of MB a prefix, each
# still with its own registry, files and server. Wine's own update of a
# prefix rewrites the files it installed, and through the links it would
# write into Wine's installation: every prefix made here has that update
# turned off (.update-timestamp reads "disable"), and one that an older or
# newer Wine made (.made-by-wine) is made again instead.
#
# A prefix's wineserver is started once, persistent, and stopped at the end of
# a test run. Left to itself, Wine starts a server that quits the moment its
# last client leaves, and a client that connects in that moment fails
# ("recvmsg: Connection reset by peer"); with one server kept up for the whole
# run, every client finds it there.
set -euo pipefail

wine_dir=/usr/lib/wine # Debian's wine32:i386 (wine) and wine64 (wine64, wineserver64)
usage() {
  echo "usage: $0 win32|win64 start PREFIX [TEMPLATES] | run PREFIX PROGRAM.exe [ARGS...] | stop PREFIX" >&2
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

# The time of the wine.inf that made a prefix, as Wine itself would mark it.
wine_inf=/usr/share/wine/wine.inf
made_by_this_wine() {
  [ -f "$1/.ready" ] && [ "$(cat "$1/.made-by-wine" 2>/dev/null)" = "$(stat -c %Y "$wine_inf")" ]
}

# start_server: starts WINEPREFIX's one persistent server. A server that is
# already up for this prefix (one a run that was cut short left behind) makes
# the new one quit at once, with status 2, and serves instead. The server
# outlives this script, so its output goes to a log: holding the caller's
# output open would keep whoever reads it (CTest, a pipe) waiting until the
# server stops.
start_server() {
  mkdir -p "$WINEPREFIX"
  "$wine_dir/wineserver64" -p </dev/null >>"$WINEPREFIX/wineserver.log" 2>&1 || [ $? -eq 2 ]
}

# stop_server: writes WINEPREFIX's registry out, ends its programs and server
# if one is up, and waits for them.
stop_server() {
  [ -d "$WINEPREFIX" ] || return 0
  "$wine_dir/wineserver64" -k 2>/dev/null || true
  "$wine_dir/wineserver64" -w
  # The server's socket directory, named after the prefix's device and inode
  # inside a directory of its own in the temporary directory, outlives it.
  local server_dir dir
  server_dir=server-$(stat -c %D "$WINEPREFIX")-$(printf '%x' "$(stat -c %i "$WINEPREFIX")")
  for dir in "${TMPDIR:-/tmp}"/wine-*/"$server_dir"; do
    [ -d "$dir" ] || continue
    rm -rf "$dir"
    rmdir "$(dirname "$dir")" 2>/dev/null || true
  done
}

# make_prefix LOG: makes WINEPREFIX, its server up, as Wine makes one.
# Wine never updates it in place: made_by_this_wine has it made again.
make_prefix() {
  wine wineboot --init </dev/null >"$1" 2>&1 ||
    { echo "wine: creating the prefix $WINEPREFIX failed; see $1" >&2; exit 1; }
  echo disable >"$WINEPREFIX/.update-timestamp"
  stat -c %Y "$wine_inf" >"$WINEPREFIX/.made-by-wine"
  echo "$arch" >"$ready"
}

# link_wine_files: replaces every file of WINEPREFIX that is a copy of one of
# Wine's Windows DLLs or programs by a symbolic link to that file.
link_wine_files() {
  local -a wine_files
  local file name installed
  wine_files=(/usr/lib/*/wine/*-windows)
  while IFS= read -r -d '' file; do
    name=${file##*/}
    for installed in "${wine_files[@]/%//$name}"; do
      if [ -f "$installed" ] && cmp -s "$file" "$installed"; then
        ln -sf "$installed" "$file"
        break
      fi
    done
  done < <(find "$WINEPREFIX/drive_c" -type f -print0)
}

case $command in
  start)
    [ $# -le 1 ] || usage
    # Made again: a prefix of another Wine, and one that holds its own copies
    # of Wine's files (made without TEMPLATES) where TEMPLATES is given.
    if [ -f "$ready" ] && { ! made_by_this_wine "$WINEPREFIX" ||
      { [ $# -eq 1 ] && [ ! -L "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; }; }; then
      stop_server
      rm -rf "$WINEPREFIX"
    fi
    if [ $# -eq 1 ] && [ ! -f "$ready" ]; then
      # One start at a time makes a template or copies one; the lock's file
      # stays closed in what the copy runs, so no server that outlives it
      # holds the lock.
      templates=$1
      case $templates in /*) ;; *) templates=$(pwd)/$templates ;; esac
      mkdir -p "$templates"
      flock -o "$templates/.lock" "${BASH_SOURCE[0]}" "$arch" copy-template "$WINEPREFIX" \
        "$templates/$arch"
    fi
    start_server
    log="$WINEPREFIX/wineboot.log"
    [ -f "$ready" ] || make_prefix "$log"
    # The prefix's background programs (services, the desktop) start with the
    # first program a server runs and stay until stop; started here, they hold
    # the log open rather than the output of a later run's caller.
    wine cmd /c exit </dev/null >>"$log" 2>&1 ||
      { echo "wine: the prefix $WINEPREFIX does not start; see $log" >&2; exit 1; }
    ;;
  copy-template)
    # Run by start alone, under the templates' lock: makes the template if
    # needed (its server stopped again, its registry written out), then
    # WINEPREFIX as its copy, moved into place whole.
    [ $# -eq 1 ] || usage
    prefix=$WINEPREFIX template=$1
    export WINEPREFIX=$template
    ready=$template/.ready
    if ! made_by_this_wine "$template"; then
      stop_server
      rm -rf "$template"
      start_server
      make_prefix "$template/wineboot.log"
      stop_server
      link_wine_files
    fi
    export WINEPREFIX=$prefix
    stop_server
    rm -rf "$prefix" "$prefix.copy"
    cp -a "$template" "$prefix.copy"
    rm -f "$prefix.copy"/wineserver*
    mv "$prefix.copy" "$prefix"
    ;;
  run)
    [ $# -ge 1 ] || usage
    [ -f "$ready" ] ||
      { echo "wine: no prefix at $WINEPREFIX; run '$0 $arch start $WINEPREFIX' first" >&2; exit 2; }
    wine "$@"
    ;;
  stop)
    [ $# -eq 0 ] || usage
    stop_server
    ;;
  *) usage ;;
esac
