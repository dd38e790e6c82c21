#!/usr/bin/env bash
# Builds a Release, installs the plug-in for the current user and shows what a host sees of it.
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
echo
build/release/tools/kavrel-host-info "${installed}"
