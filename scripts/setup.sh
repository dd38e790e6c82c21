#!/usr/bin/env bash
# Installs the Debian packages that building and testing Kavrel need, when any is missing.
set -euo pipefail

packages=(
    build-essential dpkg-dev cmake ninja-build pkg-config ccache git
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth fonts-dejavu-core
    libflac-dev libvorbis-dev libogg-dev libjack-jackd2-dev libsndfile1-dev
    lilv-utils x11-apps imagemagick
    liblilv-dev lv2-dev ardour xdotool openbox wmctrl x11-utils
    jalv jackd2 valgrind sox clang-format libexpat1-dev libcli11-dev
    debootstrap lintian desktop-file-utils appstream man-db file
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
