#!/bin/sh
# interrupt-batch.sh PROGRAM FOLDER SIGNAL: starts a batch of eight loops written as FLAC on two
# jobs into a folder that holds an older, shorter output for each, sends SIGNAL twice while an
# output is being written (its temporary file exists), and shows what the folder holds afterwards:
# each output either rendered whole or the older file as it was.
set -u
program=$1 folder=$2 signal=$3

command -v sox >/dev/null || { echo "sox (Debian package sox) is needed to make the loops"; exit 1; }
command -v soxi >/dev/null || { echo "soxi (Debian package sox) is needed to read the outputs"; exit 1; }
rm -rf "$folder" && mkdir -p "$folder/in" "$folder/out" || exit 1

sox -n -r 48000 -c 2 -b 16 "$folder/older.flac" synth 1 sine 440 gain -6 || exit 1

for n in 1 2 3 4 5 6 7 8; do
    sox -n -r 48000 -c 2 -b 16 "$folder/in/loop$n.wav" synth 20 sine 220 gain -6 || exit 1
    cp "$folder/older.flac" "$folder/out/loop$n.flac" || exit 1
done

"$program" "$folder"/in/loop*.wav -o "$folder/out/" --format flac --jobs 2 -q &
pid=$!

# No sleep between the looks: a FLAC file takes a fraction of a second to write.
tries=0
while ! ls "$folder/out" 2>/dev/null | grep -q _temp && [ $tries -lt 20000 ]; do
    tries=$((tries + 1))
done
[ $tries -lt 20000 ] || echo "never saw a temporary file"

kill -s "$signal" $pid
kill -s "$signal" $pid 2>/dev/null
wait $pid
echo "exit code $?"

left=$(ls "$folder/out" | grep -v -E '^loop[1-8]\.flac$')
[ -z "$left" ] && echo "no temporary file" || echo "left behind: $left"
rendered=0

for file in "$folder"/out/loop*.flac; do
    if [ "$(soxi -s "$file")" = 960000 ]; then
        rendered=$((rendered + 1))
    else
        cmp -s "$file" "$folder/older.flac" || echo "damaged: $file"
    fi
done

[ "$rendered" -lt 8 ] && echo "stopped early" || echo "not stopped: all $rendered rendered"
rm -rf "$folder"
