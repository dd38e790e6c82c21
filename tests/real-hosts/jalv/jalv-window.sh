#!/bin/sh
# Kavrel's editor as jalv.gtk3 embeds it, driven as a user would drive it:
#   jalv-window.sh display COMMAND...  runs COMMAND on a virtual display of its own with openbox
#                                      managing its windows, and ends openbox after it
#   jalv-window.sh wait                waits until jalv's window "Kavrel" shows the editor
#   jalv-window.sh click X Y           clicks the editor at X, Y (its own pixels), then moves the
#                                      pointer off it, so that no hover is left on what was clicked
#   jalv-window.sh shot FILE.ppm       a picture of the editor alone, without jalv's menu bar
# The editor is the window Kavrel's UI opens inside the socket jalv embeds it in (the window
# jalv.gtk3 names after itself within its window "Kavrel"); nothing while the editor is not there.
set -eu
. "$(dirname "$0")/../virtual-display.sh"

editorWindow() {
    top="$(xdotool search --onlyvisible --name '^Kavrel$' 2> /dev/null | head -n 1 || true)"
    if [ -z "$top" ]; then
        return 0
    fi
    xwininfo -tree -id "$top" 2> /dev/null | awk '
        /^ *0x[0-9a-f]+ / {
            match($0, /^ */)
            if (socket && RLENGTH > socket) { print $1; exit }
            if (socket && RLENGTH <= socket) socket = 0
            if ($0 ~ /"jalv.gtk3": /) socket = RLENGTH
        }' || true
}

editorShows() {
    [ -n "$(editorWindow)" ]
}

editorOrFail() {
    editor="$(editorWindow)"
    if [ -z "$editor" ]; then
        echo "FAIL: jalv shows no window named Kavrel with the editor embedded in it" >&2
        exit 1
    fi
}

case "${1:-}" in
    display)
        shift
        onVirtualDisplay "-screen 0 1280x800x24" "$0" display "$@"

        # As on a desktop, the window manager runs before the host opens its window.
        windowManager=""
        trap 'kill "$windowManager" 2> /dev/null || true' EXIT
        startWindowManager /dev/null

        status=0
        "$@" || status=$?
        exit "$status"
        ;;
    wait)
        if ! waitUntil 200 editorShows; then
            echo "FAIL: jalv showed no window named Kavrel with the editor in it within 20 seconds" >&2
            exit 1
        fi
        # The editor's first frame.
        sleep 0.5
        ;;
    click)
        editorOrFail
        xdotool mousemove --window "$editor" "$2" "$3" click 1 mousemove --window "$editor" 4 4
        ;;
    shot)
        editorOrFail
        import -window "$editor" -depth 8 "$2"
        ;;
    *)
        echo "usage: $0 display COMMAND... | wait | click X Y | shot FILE.ppm" >&2
        exit 2
        ;;
esac
