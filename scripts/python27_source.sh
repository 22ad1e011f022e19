#!/usr/bin/env bash
# Fetches the CPython 2.7.18 source that both Python 2.7 builds start from:
# upstream's tarball as Debian bullseye ships it (the orig tarball of python2.7
# 2.7.18-8+deb11u1, fetched with apt-get source and checked by apt against the
# signed source index), into DIR, and prints the tarball's path:
#   scripts/python27_source.sh DIR
# A tarball already in DIR is used as it is.
set -euo pipefail
dir=${1:?usage: scripts/python27_source.sh DIR}
package_version=2.7.18-8+deb11u1
tarball="$dir/python2.7_2.7.18.orig.tar.gz"
if [ ! -f "$tarball" ]; then
  command -v apt-get >/dev/null || { echo "python27_source: apt-get is missing" >&2; exit 1; }
  mkdir -p "$dir"
  # The Debian files apart from the orig tarball are not needed.
  (cd "$dir" && apt-get source -qq --download-only -o APT::Sandbox::User=root \
    "python2.7=$package_version" >/dev/null 2>&1) ||
    { echo "python27_source: no source package python2.7 $package_version (deb-src entries: make setup)" >&2; exit 1; }
  find "$dir" -maxdepth 1 -name 'python2.7_*' ! -name "${tarball##*/}" -delete
fi
echo "$tarball"
