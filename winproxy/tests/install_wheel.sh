#!/usr/bin/env bash
# Installs a wheel of the module with the real pip into a fresh folder, as a
# user would, and checks that the folder then holds the module, the host's
# type declarations and the wheel's dist-info:
#   winproxy/tests/install_wheel.sh PYTHON WHEEL DIR [PIP OPTIONS...]
# (PIP OPTIONS: for a wheel of another platform, pip's --platform, --abi, ...)
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 PYTHON WHEEL DIR [PIP OPTIONS...]" >&2; exit 2; }
python=$1 wheel=$2 dir=$3
shift 3
rm -rf "$dir"
"$python" -m pip install --quiet --disable-pip-version-check --no-cache-dir \
  --no-deps --no-index --target "$dir" "$@" "$wheel"
case $wheel in
  *-win32.whl | *-win_amd64.whl) module=_winproxy_native.pyd ;;
  *) module=_winproxy_native.so ;;
esac
version=$(basename "$wheel" | cut -d- -f2)
for file in "$module" winproxy_cdef.py "winproxy_native-$version.dist-info/RECORD" \
  "winproxy_native-$version.dist-info/LICENSE"; do
  [ -f "$dir/$file" ] || { echo "install_wheel: FAIL: pip put no $file into $dir" >&2; exit 1; }
done
echo "install_wheel: $(basename "$wheel") -> $dir: $(cd "$dir" && ls | tr '\n' ' ')"
