#!/usr/bin/env bash
# Builds a Release, installs the plug-in for the current user and shows what a host sees of it,
# then gates the built-in demo chord through the same processor and says where the result is.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake --preset release
cmake --build --preset release -j "$jobs"
cmake --install build/release

# Where the install put each form, as cmake --install wrote it down: the installer's home, or the
# folders the build was configured with.
manifest=build/release/install_manifest.txt
bundle() { sed -n "s|\(.*/$1\)/.*|\1|p" "${manifest}" | head -n 1; }
installed=$(bundle Kavrel.vst3)
echo
echo "Installed ${installed}"
echo "          $(bundle Kavrel.lv2)"
echo "          $(grep -m 1 '/kavrel$' "${manifest}") (the standalone program)"
echo
build/release/tools/kavrel-host-info "${installed}"

demo="$(pwd)/build/release/demo"
mkdir -p "${demo}"
echo
build/release/tools/kavrel-render -o "${demo}/kavrel-demo.wav" --plot "${demo}/kavrel-demo.png" \
    --preset "Classic Trance 16th"
echo
echo "Listen to ${demo}/kavrel-demo.wav; ${demo}/kavrel-demo.png shows it against the step grid."
