#!/usr/bin/env bash
# Builds the standalone program and runs it on a JACK server of its own (the dummy driver) on a virtual
# display, following the transport of our own timebase master at 140 BPM, and saves the picture of its
# window taken while the master rolls as docs/standalone-jack.png, the one the README shows.
# usage: scripts/screenshot-standalone-jack.sh [PRESET] [OUTPUT.png]   PRESET defaults to dev
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-dev}"
output="${2:-docs/standalone-jack.png}"

bash scripts/setup.sh

cmake --preset "$preset" > /dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target KavrelStandaloneJackFollowTests

# The session the tests record: the picture is taken in its work folder.
tests="build/${preset}/tests/real-hosts"
"$tests/KavrelStandaloneJackFollowTests" --gtest_filter=StandaloneJackFollow.SessionRanWithTheMastersTransport
mkdir -p "$(dirname "$output")"
cp "$tests/work/standalone-jack-follow/standalone-jack.png" "$output"
echo "Saved $output"
