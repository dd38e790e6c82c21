#!/bin/sh
# Opens the standalone program on a virtual display with a window manager and no audio device,
# waits for its window, optionally takes a picture of it, and ends it the way HOW says:
#   close-button  openbox's close button on the window's title bar, clicked as a user would
#   alt-f4        Alt+F4, which openbox turns into a close request
#   wm-close      a close request from outside, as a taskbar or pager sends (wmctrl -c)
#   late-wm       the program starts before the window manager, which then closes it (wmctrl -c)
#   sigterm       SIGTERM, as a session ending or a process manager sends
#   sigint        SIGINT, as Ctrl+C in the terminal it was started from sends
# Fails when the window never shows, the program does not quit, quits with an error, prints a
# crash or sanitizer report, or leaves no settings file with the plug-in's state and device setup.
# usage: standalone-window.sh HOW PROGRAM WORK_FOLDER [SCREENSHOT.png]
set -eu

how="$1"
program="$2"
work="$3"
screenshot="${4:-}"

case "$how" in
    close-button | alt-f4 | wm-close | late-wm | sigterm | sigint) ;;
    *)
        echo "FAIL: unknown way to close the program: $how"
        exit 2
        ;;
esac

if [ -z "${KAVREL_ON_VIRTUAL_DISPLAY:-}" ]; then
    mkdir -p "$work"
    KAVREL_ON_VIRTUAL_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi

# The program writes its settings and makes its preset folder in the home: a fresh one in the work
# folder, so that nothing is read from or written to the real home, and no earlier run's settings
# file can pass for this one's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
rm -rf "${HOME:?}"
mkdir -p "$HOME"
log="$work/standalone.log"
settings="$HOME/.config/Kavrel.settings"

windowManager=""
app=""

finish() {
    if [ -n "$windowManager" ]; then
        kill "$windowManager" 2> /dev/null || true
    fi
    if [ -n "$app" ] && kill -0 "$app" 2> /dev/null; then
        kill -KILL "$app" 2> /dev/null || true
    fi
}
trap finish EXIT

# Starts openbox and waits until it manages windows, as the window manager of a desktop session does
# before the user starts anything.
startWindowManager() {
    openbox --sm-disable > "$work/openbox.log" 2>&1 &
    windowManager=$!

    waited=0
    until wmctrl -m > /dev/null 2>&1; do
        if [ "$waited" -ge 100 ]; then
            echo "FAIL: openbox was not running 10 seconds after it was started"
            cat "$work/openbox.log"
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
}

startProgram() {
    "$program" > "$log" 2>&1 &
    app=$!
}

if [ "$how" = late-wm ]; then
    startProgram
else
    startWindowManager
    startProgram
fi

window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Kavrel$' | head -n 1 || true)"
if [ -z "$window" ]; then
    echo "FAIL: the standalone program showed no window within 30 seconds"
    cat "$log"
    exit 1
fi

if [ "$how" = late-wm ]; then
    startWindowManager
fi

# Wait until openbox has framed the window: only then are the title bar and its buttons there.
waited=0
until xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '='; do
    if [ "$waited" -ge 100 ]; then
        echo "FAIL: openbox did not manage the program's window within 10 seconds"
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done

# The window's place on the screen (xwininfo) and the size of openbox's frame around it.
left="$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left X: *//p')"
top="$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left Y: *//p')"
width="$(xwininfo -id "$window" | sed -n 's/^ *Width: *//p')"
height="$(xwininfo -id "$window" | sed -n 's/^ *Height: *//p')"
frame="$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/ //g')"
frameRight="$(echo "$frame" | cut -d, -f2)"
frameTop="$(echo "$frame" | cut -d, -f3)"
echo "window ${width}x${height}"

# Give the editor a moment to paint its first frame.
sleep 1

if [ -n "$screenshot" ]; then
    mkdir -p "$(dirname "$screenshot")"
    import -window "$window" "$screenshot"
    echo "screenshot $screenshot"
fi

case "$how" in
    close-button)
        # Openbox's close button is the last one at the right end of its title bar.
        xdotool mousemove $((left + width + frameRight - 11)) $((top - frameTop / 2)) click 1
        ;;
    alt-f4)
        xdotool windowactivate --sync "$window"
        xdotool key alt+F4
        ;;
    wm-close | late-wm)
        wmctrl -i -c "$window"
        ;;
    sigterm)
        kill -TERM "$app"
        ;;
    sigint)
        kill -INT "$app"
        ;;
esac

waited=0
while kill -0 "$app" 2> /dev/null && [ "$waited" -lt 150 ]; do
    sleep 0.1
    waited=$((waited + 1))
done

if kill -0 "$app" 2> /dev/null; then
    echo "FAIL: the standalone program was still running 15 seconds after it was told to close ($how)"
    exit 1
fi

status=0
wait "$app" || status=$?

if grep -Ei "crash|segmentation|sanitizer|runtime error|assertion|terminate called|leaked objects" "$log"; then
    echo "FAIL: the standalone program reported a fault (above)"
    exit 1
fi

if [ "$status" -ne 0 ]; then
    echo "FAIL: the standalone program exited with code $status after it was told to close ($how)"
    cat "$log"
    exit 1
fi

# What the next start restores: the plug-in's state, and the audio device setup with it.
if [ ! -f "$settings" ]; then
    echo "FAIL: the standalone program left no settings file at $settings ($how)"
    exit 1
fi

if ! grep -Eq '<VALUE name="filterState" val="[^"]+"' "$settings"; then
    echo "FAIL: the settings file holds no plug-in state ($how)"
    cat "$settings"
    exit 1
fi

if ! grep -q '<VALUE name="audioSetup"' "$settings"; then
    echo "FAIL: the settings file holds no audio device setup ($how)"
    cat "$settings"
    exit 1
fi

echo "closed cleanly and saved its settings ($how)"
