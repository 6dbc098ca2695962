#!/usr/bin/env bash
# Installs whatever the build and the tests need and is not yet on this
# Debian machine (run as root).
set -euo pipefail
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
          binutils-mingw-w64-x86-64 mingw-w64-tools wine64 xvfb xauth googletest
          python3 python3-numpy python3-scipy python3-pandas imagemagick xdotool fonts-wine fonts-liberation pspp libxml2-utils
          unixodbc libsqliteodbc)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
