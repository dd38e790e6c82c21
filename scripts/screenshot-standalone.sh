#!/usr/bin/env bash
# Builds the standalone program, opens it on a virtual display (no audio device, its own home) and
# saves pictures of its window, the transport strip above the editor, as docs/standalone.png, the
# Options menu open as docs/standalone-options.png and the Audio/MIDI settings as
# docs/standalone-settings.png, the ones the README shows.
# usage: scripts/screenshot-standalone.sh [PRESET] [OUTPUT.png]   PRESET defaults to dev
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-dev}"
output="${2:-docs/standalone.png}"

bash scripts/setup.sh

cmake --preset "$preset" > /dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target Kavrel_Standalone

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

timeout -k 10 120 tests/real-hosts/standalone-window.sh close-button "build/${preset}/artefacts/Standalone/Kavrel" "$work" "$work/standalone.png"
mkdir -p "$(dirname "$output")"
mv "$work/standalone.png" "$output"
echo "Saved $output"

timeout -k 10 120 tests/real-hosts/standalone-window.sh options-menu "build/${preset}/artefacts/Standalone/Kavrel" "$work/menu"
mv "$work/menu/menu-open.png" "$(dirname "$output")/standalone-options.png"
timeout -k 10 120 tests/real-hosts/standalone-window.sh settings "build/${preset}/artefacts/Standalone/Kavrel" "$work/settings"
mv "$work/settings/settings-dialog.png" "$(dirname "$output")/standalone-settings.png"
echo "Saved $(dirname "$output")/standalone-options.png and standalone-settings.png"
