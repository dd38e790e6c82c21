#!/bin/sh
# Opens the standalone program on a virtual display with a window manager and no audio device,
# waits for its window, optionally takes a picture of it, and closes it with the window's own close
# button, as a user would. Fails when the window never shows, the program does not quit, quits
# with an error, or prints a crash or sanitizer report.
# usage: standalone-window.sh PROGRAM WORK_FOLDER [SCREENSHOT.png]
set -eu

program="$1"
work="$2"
screenshot="${3:-}"

if [ -z "${KAVREL_ON_VIRTUAL_DISPLAY:-}" ]; then
    mkdir -p "$work"
    KAVREL_ON_VIRTUAL_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi

# The program writes its settings and makes its preset folder in the home: keep both in the work folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
log="$work/standalone.log"

# JUCE sizes and maps its windows properly only under a window manager.
openbox --sm-disable > "$work/openbox.log" 2>&1 &
windowManager=$!

"$program" > "$log" 2>&1 &
app=$!

finish() {
    kill "$windowManager" 2> /dev/null || true
    if kill -0 "$app" 2> /dev/null; then
        kill -KILL "$app" 2> /dev/null || true
    fi
}
trap finish EXIT

window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Kavrel$' | head -n 1 || true)"
if [ -z "$window" ]; then
    echo "FAIL: the standalone program showed no window within 30 seconds"
    cat "$log"
    exit 1
fi

eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window ${WIDTH}x${HEIGHT}"

# Give the editor a moment to paint its first frame.
sleep 1

if [ -n "$screenshot" ]; then
    mkdir -p "$(dirname "$screenshot")"
    import -window "$window" "$screenshot"
    echo "screenshot $screenshot"
fi

# The close button sits at the right end of JUCE's own title bar.
xdotool mousemove --window "$window" $((WIDTH - 20)) 15 click 1

waited=0
while kill -0 "$app" 2> /dev/null && [ "$waited" -lt 150 ]; do
    sleep 0.1
    waited=$((waited + 1))
done

if kill -0 "$app" 2> /dev/null; then
    echo "FAIL: the standalone program was still running 15 seconds after its close button was pressed"
    exit 1
fi

status=0
wait "$app" || status=$?

if grep -Ei "crash|segmentation|sanitizer|runtime error|assertion|terminate called|leaked objects" "$log"; then
    echo "FAIL: the standalone program reported a fault (above)"
    exit 1
fi

if [ "$status" -ne 0 ]; then
    echo "FAIL: the standalone program exited with code $status after its window was closed"
    cat "$log"
    exit 1
fi

echo "closed cleanly"
