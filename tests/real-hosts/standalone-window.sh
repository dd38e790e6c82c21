#!/bin/sh
# Opens the standalone program on a virtual display with a window manager and no audio device,
# waits for its window, optionally takes a picture of it, and ends it the way HOW says:
#   close-button  openbox's close button on the window's title bar, clicked as a user would
#   alt-f4        Alt+F4, which openbox turns into a close request
#   wm-close      a close request from outside, as a taskbar or pager sends (wmctrl -c)
#   late-wm       the program starts before the window manager, which then closes it (wmctrl -c)
#   sigterm       SIGTERM, as a session ending or a process manager sends
#   sigint        SIGINT, as Ctrl+C in the terminal it was started from sends
#   transport     a user plays and stops with the strip's button and the space bar, types a tempo,
#                 closes the program (wmctrl -c) and starts it again: the tempo is back, stopped
#   old-settings  a settings file of an earlier version lies in ~/.config: the program takes it over
#                 into its settings folder (closed with wmctrl -c)
#   reopen        the user moves the window and closes it by its title (wmctrl -c Kavrel); three
#                 starts in a row reopen it exactly there
#   reopen-2x     the same on a screen at twice the scale (192 dpi)
#   settings      the banner says the input is muted, in the maker's dark look; its SETTINGS button
#                 opens the audio settings, dark too, where the input is unmuted: the banner goes
#                 (closed with wmctrl -c)
#   options-menu  five fresh starts: each time the window has sat idle for a few seconds, one click
#                 on "Options" opens its menu, and Escape closes it (closed with wmctrl -c)
# Every way checks that the window manager offers neither resizing nor maximising.
# Fails when the window never shows, the program does not quit, quits with an error, prints a
# crash or sanitizer report, or leaves no settings file with the plug-in's state and device setup.
# usage: standalone-window.sh HOW PROGRAM WORK_FOLDER [SCREENSHOT.png]
set -eu
[ -n "${KAVREL_TRACE:-}" ] && set -x
. "$(dirname "$0")/virtual-display.sh"

how="$1"
program="$2"
work="$3"
screenshot="${4:-}"

case "$how" in
    close-button | alt-f4 | wm-close | late-wm | sigterm | sigint | transport | old-settings | reopen | reopen-2x | options-menu | settings) ;;
    *)
        echo "FAIL: unknown way to close the program: $how"
        exit 2
        ;;
esac

mkdir -p "$work"
if [ "$how" = reopen-2x ]; then
    onVirtualDisplay "-screen 0 2560x1600x24 -dpi 192" "$0" "$@"
else
    onVirtualDisplay "-screen 0 1280x800x24" "$0" "$@"
fi

# The program writes its settings and makes its preset folder in the home: a fresh one in the work
# folder, so that nothing is read from or written to the real home, and no earlier run's settings
# file can pass for this one's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
rm -rf "${HOME:?}"
mkdir -p "$HOME"
log="$work/standalone.log"

# JUCE takes the scale from GNOME's setting when gsettings is there, else from the screen's 192 dpi.
if [ "$how" = reopen-2x ]; then
    mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
    printf '%s\n' '[org/gnome/desktop/interface]' 'scaling-factor=uint32 2' > "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
    export GSETTINGS_BACKEND=keyfile
fi
settings="$XDG_CONFIG_HOME/Sarvik/Kavrel/Standalone.settings"
oldSettings="$HOME/.config/Kavrel.settings"

# Where the strip's controls lie in the window: below the 24 pixel menu bar, the strip's 40 pixels.
playButtonX=66
playButtonY=43
playButtonFaceX=32
tempoFieldX=216
tempoFieldCrop="60x22+186+32"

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

startProgram() {
    "$program" >> "$log" 2>&1 &
    app=$!
}

# The program's window once it shows, in `window`; fails, saying WHEN, when none shows within 30
# seconds.
# usage: findWindow WHEN
findWindow() {
    window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Kavrel$' | head -n 1 || true)"
    if [ -z "$window" ]; then
        echo "FAIL: the standalone program showed no window $1"
        cat "$log"
        exit 1
    fi
}

hasQuit() {
    ! kill -0 "$app" 2> /dev/null
}

# Waits for the program told to quit, and gives its exit code in `status`; fails, saying WHEN, when it
# is still running 15 seconds later.
# usage: awaitQuit WHEN
awaitQuit() {
    if ! waitUntil 150 hasQuit; then
        echo "FAIL: the standalone program was still running 15 seconds after $1"
        exit 1
    fi
    status=0
    wait "$app" || status=$?
}

isFramed() {
    xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '='
}

# Waits until openbox has framed the window: only then are the title bar and its buttons there.
awaitFrame() {
    if ! waitUntil 100 isFramed; then
        echo "FAIL: openbox did not manage the program's window within 10 seconds" >&2
        exit 1
    fi
}

if [ "$how" = old-settings ]; then
    # What an earlier version left: its tempo and a value of its own.
    mkdir -p "$(dirname "$oldSettings")"
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<PROPERTIES>' \
        '  <VALUE name="transportBpm" val="97.5"/>' '  <VALUE name="lastStateFile" val="/earlier/version/state"/>' \
        '</PROPERTIES>' > "$oldSettings"
fi

if [ "$how" = late-wm ]; then
    startProgram
else
    startWindowManager "$work/openbox.log"
    startProgram
fi

findWindow "within 30 seconds"

if [ "$how" = late-wm ]; then
    startWindowManager "$work/openbox.log"
fi

awaitFrame

# Where the window's own top left corner is on the screen, inside openbox's frame.
clientPosition() {
    xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left [XY]: *//p' | tr '\n' ' '
}

# Waits until openbox has framed the window and JUCE has placed it, and gives its position.
settledPosition() {
    awaitFrame
    sleep 1
    clientPosition "$window"
}

# Closes the window the way a script or a taskbar does, by its title: wmctrl reads _NET_WM_NAME.
closeByTitle() {
    if ! wmctrl -l | grep -q ' Kavrel$' || ! wmctrl -c Kavrel; then
        echo "FAIL: wmctrl does not find the window by its title Kavrel"
        wmctrl -l
        exit 1
    fi
}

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

# The size is fixed: the smallest and the largest size the window gives are its size, so that no window
# manager offers resizing or maximising, and openbox allows neither.
hints="$(xprop -id "$window" WM_NORMAL_HINTS)"
if ! echo "$hints" | grep -q "program specified minimum size: ${width} by ${height}" \
    || ! echo "$hints" | grep -q "program specified maximum size: ${width} by ${height}"; then
    echo "FAIL: the window manager may resize or maximise the window: its size hints are not ${width}x${height}"
    echo "$hints"
    exit 1
fi
if xprop -id "$window" _NET_WM_ALLOWED_ACTIONS | grep -Eq "MAXIMIZE|RESIZE"; then
    echo "FAIL: openbox offers to resize or maximise the window"
    xprop -id "$window" _NET_WM_ALLOWED_ACTIONS
    exit 1
fi
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
sleep 0.5
if [ "$(xwininfo -id "$window" | sed -n 's/^ *Width: *//p')" != "$width" ]; then
    echo "FAIL: the window grew when the window manager was asked to maximise it"
    exit 1
fi
echo "size fixed at ${width}x${height}"

# The play button's face: dark while stopped, gold while playing.
playButtonIsLit() {
    import -window "$window" "$work/strip.png"
    pixel="$(convert "$work/strip.png" -crop "1x1+${playButtonFaceX}+${playButtonY}" txt:- | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1)"
    red=$((0x$(echo "$pixel" | cut -c2-3)))
    blue=$((0x$(echo "$pixel" | cut -c6-7)))
    [ "$red" -gt 150 ] && [ "$blue" -lt 80 ]
}

expectPlaying() {
    sleep 0.3
    if [ "$1" = yes ] && ! playButtonIsLit; then
        echo "FAIL: the transport is not playing after $2"
        exit 1
    fi
    if [ "$1" = no ] && playButtonIsLit; then
        echo "FAIL: the transport is still playing after $2"
        exit 1
    fi
}

tempoInSettings() {
    sed -n 's/.*<VALUE name="transportBpm" val="\([^"]*\)".*/\1/p' "$settings"
}

if [ "$how" = transport ]; then
    xdotool windowactivate --sync "$window"
    expectPlaying no "the program started"
    xdotool mousemove --window "$window" "$playButtonX" "$playButtonY" click 1
    expectPlaying yes "a click on PLAY"
    xdotool key space
    expectPlaying no "the space bar"
    xdotool key space
    expectPlaying yes "the space bar once more"
    xdotool mousemove --window "$window" "$playButtonX" "$playButtonY" click 1
    expectPlaying no "a click on STOP"

    # A space typed into the tempo field is text, not play; 140 and Return set the tempo.
    xdotool mousemove --window "$window" "$tempoFieldX" "$playButtonY" click 1
    sleep 0.3
    xdotool key space
    expectPlaying no "a space typed into the tempo field"
    xdotool key ctrl+a
    xdotool type 140
    xdotool key Return
    sleep 0.3
    import -window "$window" "$work/typed.png"
    convert "$work/typed.png" -crop "$tempoFieldCrop" "$work/tempo-typed.png"
    xdotool key space
    expectPlaying yes "the space bar after the tempo was typed"
    echo "played and stopped from the strip and the space bar"
fi

# A pixel of a window, as "red green blue" in 0..255.
pixelOf() {
    import -window "$1" "$work/probe.png"
    convert "$work/probe.png" -crop "1x1+$2+$3" -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 \
        | sed 's/#\(..\)\(..\)\(..\)/0x\1 0x\2 0x\3/' | while read -r r g b; do echo $((r)) $((g)) $((b)); done
}

isDark() {
    set -- $1
    [ "$1" -lt 60 ] && [ "$2" -lt 60 ] && [ "$3" -lt 60 ]
}

# The banner lies below the menu bar and the strip; its button at its right end.
bannerProbeX=600
bannerProbeY=70
bannerButtonX=760
bannerButtonY=79

if [ "$how" = settings ]; then
    if ! isDark "$(pixelOf "$window" "$bannerProbeX" "$bannerProbeY")"; then
        echo "FAIL: the muted-input banner is not in the maker's dark look: $(pixelOf "$window" "$bannerProbeX" "$bannerProbeY")"
        exit 1
    fi
    xdotool mousemove --window "$window" "$bannerButtonX" "$bannerButtonY" click 1
    dialog="$(timeout 10 xdotool search --sync --onlyvisible --name '^Audio/MIDI Settings$' | head -n 1 || true)"
    if [ -z "$dialog" ]; then
        echo "FAIL: the banner's SETTINGS button opened no Audio/MIDI Settings window"
        exit 1
    fi
    sleep 1
    import -window "$dialog" "$work/settings-dialog.png"
    if ! isDark "$(pixelOf "$dialog" 10 10)"; then
        echo "FAIL: the Audio/MIDI Settings window is not in the maker's dark look"
        exit 1
    fi
    # The dialog's first row: "Mute audio input", ticked.
    xdotool mousemove --window "$dialog" 240 23 click 1
    sleep 0.5
    xdotool key Escape
    sleep 1
    unmutedHeight="$(xwininfo -id "$window" | sed -n 's/^ *Height: *//p')"
    if [ "$unmutedHeight" -ne $((height - 30)) ]; then
        echo "FAIL: the banner did not go when the input was unmuted (window $unmutedHeight high, was $height)"
        exit 1
    fi
    echo "the banner opened the settings, which unmuted the input"
fi

# Where the Options menu opens below the menu bar, and whether it is open: that part of the window
# looks different from the picture without it.
optionsMenuArea="180x90+4+30"
optionsMenuIsOpen() {
    import -window "$1" "$work/menu-check.png"
    convert "$work/menu-check.png" -crop "$optionsMenuArea" +repage "$work/menu-area.png"
    differing="$(compare -metric AE "$work/menu-closed.png" "$work/menu-area.png" null: 2>&1 || true)"
    [ "${differing%%[!0-9]*}" -gt 2000 ]
}

optionsMenuIsClosed() {
    ! optionsMenuIsOpen "$1"
}

# JUCE lets go of a window's picture after three seconds without painting and moves the window
# when it paints it again; each start waits longer than that before its one click.
if [ "$how" = options-menu ]; then
    for start in 1 2 3 4 5; do
        if [ "$start" -gt 1 ]; then
            wmctrl -i -c "$window"
            waitUntil 150 hasQuit || true
            wait "$app" || true
            rm -rf "${HOME:?}"
            mkdir -p "$HOME"
            startProgram
            findWindow "at fresh start $start"
            settledPosition > /dev/null
        fi
        if ! import -window "$window" "$work/menu-check.png" \
            || ! convert "$work/menu-check.png" -crop "$optionsMenuArea" +repage "$work/menu-closed.png"; then
            echo "FAIL: no picture of the window at fresh start $start"
            exit 1
        fi
        sleep 3.5
        xdotool mousemove --window "$window" 30 12 click 1
        # On a busy machine the menu may take a moment to be drawn: it has five seconds.
        if ! waitUntil 50 optionsMenuIsOpen "$window"; then
            echo "FAIL: at fresh start $start the first click on Options opened no menu"
            cp "$work/menu-check.png" "$work/no-menu-$start.png"
            exit 1
        fi
        # The picture of the open menu once it has settled.
        sleep 0.5
        import -window "$window" "$work/menu-open.png"
        xdotool key Escape
        if ! waitUntil 50 optionsMenuIsClosed "$window"; then
            echo "FAIL: at fresh start $start Escape left the Options menu open"
            exit 1
        fi
    done
    echo "the first click on Options opened its menu at five fresh starts"
fi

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
    wm-close | late-wm | transport | old-settings | options-menu | settings)
        wmctrl -i -c "$window"
        ;;
    reopen | reopen-2x)
        # Somewhere the window manager would not choose by itself, then closed by its title.
        wmctrl -i -r "$window" -e "0,$((left / 2 + 37)),$((top / 2 + 23)),-1,-1"
        sleep 0.5
        closedAt="$(clientPosition "$window")"
        closeByTitle
        ;;
    sigterm)
        kill -TERM "$app"
        ;;
    sigint)
        kill -INT "$app"
        ;;
esac

awaitQuit "it was told to close ($how)"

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

if [ -f "$oldSettings" ]; then
    echo "FAIL: the settings file of an earlier version is still at $oldSettings ($how)"
    exit 1
fi

if [ "$how" = old-settings ]; then
    if [ "$(tempoInSettings)" != "97.5" ] || ! grep -q '<VALUE name="lastStateFile" val="/earlier/version/state"/>' "$settings"; then
        echo "FAIL: the settings of the earlier version were not taken over into $settings"
        cat "$settings"
        exit 1
    fi
    echo "took over the settings of an earlier version"
fi

if [ "$how" = transport ]; then
    if [ "$(tempoInSettings)" != "140.0" ]; then
        echo "FAIL: the settings file holds the tempo '$(tempoInSettings)' instead of 140.0"
        cat "$settings"
        exit 1
    fi

    # The next start shows the saved tempo, and stands stopped.
    startProgram
    findWindow "when started again"
    sleep 1.5
    expectPlaying no "the program started again"
    import -window "$window" "$work/restored.png"
    convert "$work/restored.png" -crop "$tempoFieldCrop" "$work/tempo-restored.png"
    if ! compare -metric AE "$work/tempo-typed.png" "$work/tempo-restored.png" null: 2> /dev/null; then
        echo "FAIL: the tempo field does not show the saved tempo 140.0 after a new start"
        exit 1
    fi
    wmctrl -i -c "$window"
    if ! waitUntil 150 hasQuit || ! wait "$app"; then
        echo "FAIL: the standalone program did not quit cleanly when started again"
        exit 1
    fi
    echo "restored the tempo"
fi

if [ "$how" = reopen ] || [ "$how" = reopen-2x ]; then
    for start in 1 2 3; do
        startProgram
        findWindow "when started again ($start)"
        openedAt="$(settledPosition)"
        if [ "$how" = reopen ] && [ "$openedAt" != "$closedAt" ]; then
            echo "FAIL: start $start reopened the window at $openedAt, not where it was closed: $closedAt"
            exit 1
        fi
        # At twice the scale JUCE keeps positions in scaled pixels, two of the screen's, and openbox's
        # border is one: each start may land up to two screen pixels off, one scaled pixel, but never
        # further, however many starts follow.
        if [ "$how" = reopen-2x ]; then
            set -- $openedAt $closedAt
            if [ $(($1 - $3)) -lt -2 ] || [ $(($1 - $3)) -gt 2 ] || [ $(($2 - $4)) -lt -2 ] || [ $(($2 - $4)) -gt 2 ]; then
                echo "FAIL: start $start reopened the window at $openedAt, more than one scaled pixel from where it was closed: $closedAt"
                exit 1
            fi
        fi
        closeByTitle
        awaitQuit "it was closed by its title ($start)"
        if [ "$status" -ne 0 ]; then
            echo "FAIL: the standalone program exited with code $status when closed by its title ($start)"
            tail -n 20 "$log"
            exit 1
        fi
    done
    echo "reopened three times where it was closed: $closedAt (last at $openedAt)"
fi

echo "closed cleanly and saved its settings ($how)"
