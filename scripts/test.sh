#!/usr/bin/env bash
# Builds every test and runs them all; exits non-zero on any failure. In order: the format check of
# our sources; the dev suite through ctest; what the package holds, built as it ships (the release
# preset, optimised at link time); the in-process suites under AddressSanitizer and
# UndefinedBehaviorSanitizer; each fuzz target briefly on its seed corpus (KAVREL_FUZZ_SECONDS,
# default 20); the threads stress test under ThreadSanitizer. Our code builds with warnings as
# errors. KAVREL_QUICK_TEST=1 runs the format check and the dev suite alone.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check-format.sh

jobs=$(nproc)
strict=(-DKAVREL_WARNINGS_AS_ERRORS=ON)

cmake --preset dev "${strict[@]}"
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

if [ "${KAVREL_QUICK_TEST:-0}" = "1" ]; then
    exit 0
fi

# The shipped build warns at the link too: the link-time optimisation compiles there, and the
# -Werror of our warnings is on those links. The whole preset is built, as the install command
# builds it: what the package holds, the tools and the benchmarks.
cmake --preset release "${strict[@]}"
cmake --build --preset release -j "$jobs"

# Every configuration compiles JUCE once; the asan build also holds the fuzz targets. The modules
# hosts load are not built there: system hosts cannot load an instrumented module.
cmake --preset asan "${strict[@]}"
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

bash scripts/fuzz.sh "${KAVREL_FUZZ_SECONDS:-20}" asan

cmake --preset tsan "${strict[@]}"
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan
