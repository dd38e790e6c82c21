#!/usr/bin/env bash
# Builds the Release benchmarks and runs them; extra arguments go to Google Benchmark.
#
#   scripts/bench.sh                 the processor and editor benchmarks, then the host paths
#   scripts/bench.sh --host-paths    only the host paths: the built LV2 bundle through lilv against
#                                    the built VST3 module through JUCE's VST3 hosting, in turns
#   scripts/bench.sh --no-host-paths only the processor and editor benchmarks
#   scripts/bench.sh --render-batch  only kavrel-render over 200 one-minute loops (a minute or more,
#                                    about 5 GB in the temporary folder while it runs)
set -euo pipefail
cd "$(dirname "$0")/.."

run_processor=1
run_host_paths=1
run_render_batch=0

case "${1:-}" in
    --host-paths) run_processor=0; shift ;;
    --no-host-paths) run_host_paths=0; shift ;;
    --render-batch) run_processor=0; run_host_paths=0; run_render_batch=1; shift ;;
esac

bash scripts/setup.sh

cmake --preset release

targets=()
[ "$run_processor" -eq 1 ] && targets+=(KavrelBenchmarks)
# Building the host-path benchmarks builds the LV2 and VST3 bundles they load.
[ "$run_host_paths" -eq 1 ] && targets+=(KavrelHostPathBenchmarks)
[ "$run_render_batch" -eq 1 ] && targets+=(KavrelRenderBenchmarks)
cmake --build --preset release -j "$(nproc)" --target "${targets[@]}"

if [ "$run_processor" -eq 1 ]; then
    build/release/bench/KavrelBenchmarks --benchmark_min_time=0.5 "$@"
fi

if [ "$run_host_paths" -eq 1 ]; then
    build/release/bench/KavrelHostPathBenchmarks --benchmark_min_time=1 "$@"
fi

if [ "$run_render_batch" -eq 1 ]; then
    build/release/bench/KavrelRenderBenchmarks "$@"
fi
