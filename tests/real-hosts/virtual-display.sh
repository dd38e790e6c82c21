# What the scripts that drive windows on a virtual display share (they source it): the display
# itself, the window manager a desktop runs, and the waiting for what the windows show.

# Runs COMMAND (the calling script again, with its arguments) on a virtual display of its own with
# SCREEN (Xvfb's -screen and -dpi options); does nothing when already on one.
# usage: onVirtualDisplay SCREEN COMMAND...
onVirtualDisplay() {
    if [ -z "${KAVREL_ON_VIRTUAL_DISPLAY:-}" ]; then
        screen="$1"
        shift
        KAVREL_ON_VIRTUAL_DISPLAY=1 exec xvfb-run -a -s "$screen -nolisten tcp" "$@"
    fi
}

# Tries COMMAND every tenth of a second until it succeeds; fails after TENTHS tenths without success.
# usage: waitUntil TENTHS COMMAND...
waitUntil() {
    tenths="$1"
    shift
    waited=0
    until "$@"; do
        if [ "$waited" -ge "$tenths" ]; then
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
}

# Starts openbox with its output in LOG and waits until it manages windows, as the window manager of
# a desktop session does before the user starts anything; its process id is in `windowManager`.
# usage: startWindowManager LOG
startWindowManager() {
    openbox --sm-disable > "$1" 2>&1 &
    windowManager=$!

    if ! waitUntil 100 wmctrl -m > /dev/null 2>&1; then
        echo "FAIL: openbox was not running 10 seconds after it was started"
        cat "$1"
        exit 1
    fi
}
