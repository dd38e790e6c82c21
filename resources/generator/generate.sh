#!/bin/sh
# Regenerates the Kavrel editor images into resources/:
#   logo_svk.png  logo_sarvik.png  panel_metal.png  knob_strip.png
# Everything is drawn from scratch by the scripts in this folder; the output is
# the same on every run (fixed seeds, no jitter in the ray tracer).
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
OUT=$(dirname "$HERE")

PKGS="povray python3 python3-numpy python3-scipy python3-pil python3-cairo"

missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
    echo "Installing:$missing"
    $SUDO apt-get update
    # shellcheck disable=SC2086
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

# Debian's interpreter, so the python3-* packages above are the ones used.
PY="/usr/bin/python3 -B"
cd "$HERE"

echo "panel_metal.png"
$PY panel.py "$OUT/panel_metal.png"
echo "logo_svk.png, logo_sarvik.png"
$PY logos.py "$OUT"
echo "knob_strip.png (128 ray-traced frames)"
$PY knob.py "$OUT/knob_strip.png"
echo "done"
