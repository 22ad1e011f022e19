#!/usr/bin/env bash
# Prints the path of the Python 2.7.18 interpreter installed through pyenv, or fails.
set -euo pipefail
for pyenv in "$(command -v pyenv || true)" "${PYENV_ROOT:-$HOME/.pyenv}/bin/pyenv"; do
  if [ -n "$pyenv" ] && [ -x "$pyenv" ]; then
    if py=$(PYENV_VERSION=2.7.18 "$pyenv" which python2.7 2>/dev/null); then
      echo "$py"; exit 0
    fi
  fi
done
py="${PYENV_ROOT:-$HOME/.pyenv}/versions/2.7.18/bin/python2.7"
[ -x "$py" ] && { echo "$py"; exit 0; }
echo "Python 2.7.18 was not found (expected through pyenv: PYENV_VERSION=2.7.18 pyenv which python2.7)" >&2
exit 1
