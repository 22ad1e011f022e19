#!/usr/bin/env bash
# Fetches CPython 2.7.18's source as Debian bullseye ships it (the orig tarball
# of python2.7 2.7.18-8+deb11u1, upstream's own, checked by apt against the
# signed source index) into DIR, unless it is there already:
#   scripts/fetch_python27_source.sh DIR   -> prints DIR/python2.7_2.7.18.orig.tar.gz
# Builds that share DIR (a build tree's sources/, ORVANE_SOURCES) fetch it
# once: a lock on DIR lets one caller fetch while the others wait for it.
# The deb-src entries come from make setup; nothing here changes the machine.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
package_version=2.7.18-8+deb11u1
mkdir -p "$1"
dir=$(cd "$1" && pwd)
tarball="$dir/python2.7_2.7.18.orig.tar.gz"
exec 9>"$dir/.python2.7.lock"
flock 9
if [ ! -f "$tarball" ]; then
  command -v apt-get >/dev/null || { echo "fetch_python27_source: apt-get is missing" >&2; exit 1; }
  echo "fetch_python27_source: apt-get source python2.7=$package_version into $dir" \
    "(17.5 MB, once)" >&2
  # Fetched beside the tarball, then moved: a cut-short fetch leaves no tarball.
  rm -rf "$dir/python2.7.tmp"
  mkdir "$dir/python2.7.tmp"
  (cd "$dir/python2.7.tmp" && apt-get source -qq --download-only -o APT::Sandbox::User=root \
    "python2.7=$package_version" >/dev/null 2>&1) ||
    { echo "fetch_python27_source: no source package python2.7 $package_version (deb-src entries: make setup)" >&2; exit 1; }
  mv "$dir/python2.7.tmp/python2.7_2.7.18.orig.tar.gz" "$tarball"
  rm -rf "$dir/python2.7.tmp"
fi
echo "$tarball"
