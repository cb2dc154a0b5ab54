#!/usr/bin/env bash
# Installs the Debian packages Zelvo needs to build, test and play.
# Usage: install-deps.sh [--web]
# Idempotent: installs only what is missing, and nothing at all when every package is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang libclang-rt-dev clang-format
    libsdl1.2-dev libsdl-image1.2-dev libsdl1.2-compat
    libgtest-dev libbenchmark-dev
    xvfb xdotool x11-utils imagemagick xauth libx11-dev
    libpng-dev libfreetype-dev fonts-dejavu-core
)

# The browser build and its journey: --web (./dev web, ./dev check). Debian's
# emscripten, its Chromium and the DevTools protocol client the journey uses;
# nothing here downloads a browser of its own.
if [ "${1:-}" = "--web" ]; then
    packages+=(emscripten chromium python3 python3-websocket)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
