#!/usr/bin/env bash
# Builds the Release benchmarks and runs them; extra arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset release
cmake --build --preset release -j "$(nproc)" --target KavrelBenchmarks
build/release/bench/KavrelBenchmarks --benchmark_min_time=0.5 "$@"
