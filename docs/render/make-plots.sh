#!/bin/sh
# Draws the pictures in this folder: kavrel-render's plot of a 2 s, a 20 s and a 3 min render. The
# music is made here with sox (four bars of chords over a kick, 120 BPM), so nothing is downloaded.
#   docs/render/make-plots.sh [build/<preset>]      (default build/release)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
render="${build}/tools/kavrel-render"
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

# The render's presets stay out of the user's own folder.
export XDG_CONFIG_HOME="${work}/config"

bar=0
for chord in "A2 C4 E4 A4" "F2 A3 C4 F4" "C3 E4 G4 C5" "G2 B3 D4 G4"; do
    bar=$((bar + 1))
    voices=""
    voice=0
    for note in ${chord}; do
        voice=$((voice + 1))
        sox -n -r 48000 -c 2 "${work}/pad-${bar}-${voice}.wav" \
            synth 2 sawtooth "${note}" lowpass 1800 fade 0.05 2 0.2 vol 0.25
        voices="${voices} ${work}/pad-${bar}-${voice}.wav"
    done
    sox -n -r 48000 -c 2 "${work}/kick.wav" synth 0.3 sine 150-45 fade 0 0.3 0.25 pad 0 0.2 repeat 3
    sox -m ${voices} "${work}/kick.wav" "${work}/bar-${bar}.wav"
done

sox "${work}"/bar-1.wav "${work}"/bar-2.wav "${work}"/bar-3.wav "${work}"/bar-4.wav "${work}/loop.wav" norm -3
sox "${work}/loop.wav" "${work}/song-20s.wav" repeat 2 trim 0 20 fade 0 20 1
sox "${work}/loop.wav" "${work}/song-3min.wav" repeat 22 trim 0 180 fade 4 180 6
sox "${work}/loop.wav" "${work}/song-2s.wav" trim 0 2

"${render}" "${work}/song-2s.wav" -o "${work}/out-2s.wav" --preset "Offbeat Pump" --bpm 120 \
    --plot "${here}/plot-2s.png"
"${render}" "${work}/song-20s.wav" -o "${work}/out-20s.wav" --preset "Stutter 1/32" --bpm 120 --depth 0.85 \
    --release 20 --plot "${here}/plot-20s.png"
"${render}" "${work}/song-3min.wav" -o "${work}/out-3min.wav" --preset "Classic Trance 16th" --bpm 120 \
    --attack 3 --plot "${here}/plot-3min.png"
