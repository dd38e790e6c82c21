#!/usr/bin/env bash
# Builds every test and runs them all; exits non-zero on any failure. In order: the dev suite
# through ctest; the in-process suites under AddressSanitizer and UndefinedBehaviorSanitizer; each
# fuzz target briefly on its seed corpus; the threads stress test under ThreadSanitizer.
# KAVREL_QUICK_TEST=1 runs the dev suite alone.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

if [ "${KAVREL_QUICK_TEST:-0}" = "1" ]; then
    exit 0
fi

# Every configuration compiles JUCE once; the asan build also holds the fuzz targets.
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

bash scripts/fuzz.sh "${KAVREL_FUZZ_SECONDS:-20}" asan

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan
