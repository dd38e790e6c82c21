#!/bin/sh
# Logs what Ardour 7 sends an LV2 as its transport, in a session of a given meter and tempo, while
# it records (record.log) and while ardour7-export renders the session (export.log).
#   cmake --build --preset dev --target KavrelPositionLog
#   tests/real-hosts/ardour/position-log/log-ardour.sh build/dev 6/8 97 /tmp/ardour-6-8
# Each log line is one block: "run since=FRAMES samples=N", then for every time:Position in it
# "| offset=... frame=... speed=... bar=... barBeat=... beat=... beatUnit=... beatsPerBar=...
# beatsPerMinute=..." ("-" where the host leaves a field out). Ardour's settings go to a home in
# the output folder.
set -eu
[ $# -eq 4 ] || { echo "usage: $0 BUILD_DIR METER BPM OUTPUT_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
out=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/session" "$out/record.log" "$out/export.log"

export HOME="$out/home" LV2_PATH="$build/tests/real-hosts/position-log"
export KAVREL_SESSION_DIR="$out/session" KAVREL_SESSION_NAME=position-log KAVREL_METER="$2" KAVREL_TEMPO="$3"
KAVREL_POSITION_LOG="$out/record.log" timeout 90 ardour7-lua "$here/log-session.lua" > "$out/record.out" 2>&1 \
    || { echo "ardour7-lua failed, see $out/record.out" >&2; exit 1; }
KAVREL_POSITION_LOG="$out/export.log" timeout 90 ardour7-export -b float -o "$out/export.wav" "$out/session" position-log \
    > "$out/export.out" 2>&1 || { echo "ardour7-export failed, see $out/export.out" >&2; exit 1; }
echo "$out/record.log $out/export.log"
