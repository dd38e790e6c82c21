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

installed="${HOME}/.vst3/Kavrel.vst3"
echo
echo "Installed ${installed}"
echo "          ${HOME}/.lv2/Kavrel.lv2"
echo "          ${HOME}/.local/bin/kavrel (the standalone program)"
echo
build/release/tools/kavrel-host-info "${installed}"

demo="$(pwd)/build/release/demo"
mkdir -p "${demo}"
echo
build/release/tools/kavrel-render -o "${demo}/kavrel-demo.wav" --plot "${demo}/kavrel-demo.png" \
    --preset "Classic Trance 16th"
echo
echo "Listen to ${demo}/kavrel-demo.wav; ${demo}/kavrel-demo.png shows it against the step grid."
