#!/usr/bin/env bash
# Builds every test and runs them all; exits non-zero on any failure. In order: the dev suite
# through ctest; the in-process suites under AddressSanitizer and UndefinedBehaviorSanitizer; each
# fuzz target briefly on its seed corpus (KAVREL_FUZZ_SECONDS, default 20); the threads stress test
# under ThreadSanitizer. KAVREL_QUICK_TEST=1 runs the dev suite alone.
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

suppressions="$(pwd)/tests/reliability/suppressions"

# Every configuration compiles JUCE once; the asan build also holds the fuzz targets. Its suites run
# directly: the module-loading tests are not built there (system hosts cannot load an instrumented
# module), and a ctest listing would show them as missing.
cmake --preset asan
cmake --build --preset asan -j "$jobs"
(
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=${suppressions}/lsan.supp"
    XDG_CONFIG_HOME="$(mktemp -d)"
    export XDG_CONFIG_HOME
    trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT

    for suite in tests/KavrelTests tests/reliability/KavrelRealtimeTests tests/reliability/KavrelInvariantTests \
                 tests/reliability/KavrelConcurrencyTests; do
        echo "== ${suite} (AddressSanitizer, UndefinedBehaviorSanitizer)"
        "build/asan/${suite}" --gtest_brief=1
    done
)

bash scripts/fuzz.sh "${KAVREL_FUZZ_SECONDS:-20}" asan

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan
