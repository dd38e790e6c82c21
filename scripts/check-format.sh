#!/usr/bin/env bash
# Checks that our C++ sources are formatted as .clang-format says; exits non-zero and names the
# files that are not. `scripts/check-format.sh --fix` formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format > /dev/null; then
    echo "check-format: clang-format is missing (Debian package clang-format; scripts/setup.sh installs it)" >&2
    exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')

if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi

report="$(mktemp)"
trap 'rm -f "$report"' EXIT

if ! clang-format --dry-run --Werror "${files[@]}" 2> "$report"; then
    grep -o '^[^:]*\.\(cpp\|h\)' "$report" | sort -u | sed 's/^/not formatted: /' >&2
    echo "check-format: run scripts/check-format.sh --fix" >&2
    exit 1
fi
