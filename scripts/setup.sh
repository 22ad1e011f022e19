#!/usr/bin/env bash
# One-time machine set-up: installs the Debian packages the build and tests need
# (only those missing, so a prepared machine returns at once), the i386
# architecture and deb-src entries the Windows builds' sources come from, and
# Python 2.7.18: pyenv's where it has one, else built from Debian's source into
# ORVANE_PYTHON27_HOME (by default ~/.local/share/orvane/python-2.7.18), where
# cmake/find_python27.cmake finds it. The build fetches cffi for the tests into
# its own tree.
set -euo pipefail
cd "$(dirname "$0")/.."
deb_src_file=/etc/apt/sources.list.d/orvane-deb-src.sources

# Debian packages, one line each, with what needs them.
packages=(
  cmake make g++              # the build
  libsqlite3-dev sqlite3      # the extension's host: C API tests and the shell
  python3                     # SQL case runner and benchmarks
  python3-pip                 # Python 3's test packages, pinned by hash into the build (APSW, the clients' examples)
  libssl-dev zlib1g-dev       # Python 2.7.18 built here: pip's downloads and archives
  libgtest-dev                # unit tests of the SQLite extension's pure cores
  g++-multilib                # the -m32 check of the proxy module's 32-bit record layouts
  # Windows cross-builds; the -win32 thread model needs no winpthread DLL
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64  # objdump, dlltool
  wine64                      # wineserver64: the one server each 32-bit Wine prefix keeps up
  qemu-user wine32:i386       # 32-bit Windows programs: 32-bit Wine under qemu-i386
  dpkg-dev tcl                # apt-get source of SQLite and its amalgamation build
  libffi-dev                  # older cffi backends build against it; its version picks the libffi source for cffi's Windows backend
  clang libclang-rt-dev       # libFuzzer targets of the SQLite extension (scripts/fuzz.sh)
  valgrind                    # the C++ tests once under memcheck
  clang-format-14             # the layout check of the C and C++ sources (test source_format)
  curl                        # the long check compares the proxy stand-in with curl
)

# What needs root is gathered first: run by another user, set-up prints the
# commands that do it, to run as root, and stops.
root_commands=()
add_i386=false
grep -qx i386 <<<"$(dpkg --print-foreign-architectures)" || add_i386=true
# Source packages for the Windows builds come through deb-src entries for the
# machine's own Debian mirror, written from its deb entries: this release's
# suites (SQLite, libffi) and bullseye's main suite (Python 2.7.18, only there).
write_entries=false
scripts/debian_source_entries.sh | cmp -s - "$deb_src_file" || write_entries=true
missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = 'install ok installed' ] || missing+=("$p")
done
if $add_i386; then root_commands+=("dpkg --add-architecture i386"); fi # wine32 is i386's
if $write_entries; then
  root_commands+=("$(printf %q "$(pwd)/scripts/debian_source_entries.sh") >$deb_src_file")
fi
if $add_i386 || $write_entries || [ ${#missing[@]} -gt 0 ]; then
  root_commands+=("apt-get update")
fi
if [ ${#missing[@]} -gt 0 ]; then
  root_commands+=("apt-get install -y --no-install-recommends ${missing[*]}")
fi

if [ ${#root_commands[@]} -gt 0 ] && [ "$(id -u)" -ne 0 ]; then
  echo "setup: not root; run these as root (sudo or su), then make setup again:" >&2
  printf '  %s\n' "${root_commands[@]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if $add_i386; then
  echo "setup: adding the i386 architecture"
  dpkg --add-architecture i386
fi
if $write_entries; then
  echo "setup: writing deb-src entries to $deb_src_file"
  scripts/debian_source_entries.sh >"$deb_src_file.new"
  mv "$deb_src_file.new" "$deb_src_file"
fi
if [ ${#root_commands[@]} -gt 0 ]; then
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]} (once: a few minutes)"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Python 2.7.18: pyenv's, as cmake/find_python27.cmake looks for it first, or our own.
shopt -s nullglob
pyenv_pythons=("${PYENV_ROOT:-$HOME/.pyenv}"/versions/2.7.*/bin/python2.7)
shopt -u nullglob
own_python27=${ORVANE_PYTHON27_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/orvane/python-2.7.18}
if [ ${#pyenv_pythons[@]} -eq 0 ] && [ ! -f "$own_python27/.complete" ]; then
  # Python's own build cannot take such a folder; it would fail minutes in.
  if [[ $own_python27 =~ [[:space:]] ]]; then
    echo "setup: Python 2.7 cannot be built in a folder whose path holds a space" \
      "($own_python27); set ORVANE_PYTHON27_HOME to one without" >&2
    exit 1
  fi
  echo "setup: building Python 2.7.18 into $own_python27 (once: about 2 minutes with 3 jobs)"
  scripts/build_python27.sh "$own_python27"
fi
