#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing; quick when nothing is missing.
# Usage: scripts/setup.sh run|test
set -euo pipefail
mode=${1:-test}

packages=(cmake g++ libgtest-dev libbenchmark-dev qt6-base-dev libxcb1-dev fonts-ipafont-gothic fonts-noto-cjk)
if [ "$mode" = test ]; then
    packages+=(xvfb xdotool x11-apps imagemagick openbox
               g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 icoutils locales)
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The conversions are tested under a locale whose decimal point is a comma.
if [ "$mode" = test ] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
    echo "setup: generating the de_DE.UTF-8 locale" >&2
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
