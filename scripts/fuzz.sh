#!/usr/bin/env bash
# Runs every libFuzzer target on a copy of its seed corpus for SECONDS each (default 300), so the
# repository is left as it was. Exits non-zero on any crash, hang, leak or broken promise and keeps
# the input that showed it under build/PRESET/fuzz-artifacts/.
# usage: scripts/fuzz.sh [SECONDS] [PRESET]   PRESET is fuzz (the default) or asan
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-300}"
preset="${2:-fuzz}"

bash scripts/setup.sh
cmake --preset "$preset" > /dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target kavrel_fuzzers

build="build/${preset}"
artifacts="${build}/fuzz-artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Every instance the targets make creates its preset folder: keep that out of the real home.
export XDG_CONFIG_HOME="${work}/config"
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# Each folder fuzz/corpus/NAME seeds the target kavrel_fuzz_NAME.
status=0
for corpus in fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    target="${build}/fuzz/kavrel_fuzz_${name}"

    if [ ! -x "$target" ]; then
        echo "fuzz ${name}: no target ${target} for this corpus"
        status=1
        continue
    fi

    mkdir -p "${work}/${name}" "${artifacts}/${name}"
    cp -R "${corpus}." "${work}/${name}/"
    log="${work}/${name}.log"

    if "$target" "${work}/${name}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="${artifacts}/${name}/" > "$log" 2>&1; then
        executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        corpusSize="$(ls "${work}/${name}" | wc -l)"
        echo "fuzz ${name}: ${executions:-?} inputs in ${seconds} s, corpus grew to ${corpusSize}, no fault"
    else
        tail -n 80 "$log"
        echo "fuzz ${name}: FAULT; the input that showed it is in ${artifacts}/${name}/"
        status=1
    fi
done

exit "$status"
