# The one way the shell tests (and the start-up benchmark) put the real program on a screen:
# an Xvfb of their own, a D-Bus session of their own, the xcb platform whatever the caller's
# environment says, and the program's controls found by their accessible names over AT-SPI.
#
# A script sources this file and calls `xsession_enter "$@"` first. That runs the rest of the
# script in a process group of its own under dbus-run-session, and ends the whole group when
# the script ends, however it ends, so that nothing it started (Xvfb, the program, the AT-SPI
# bus, a program started as another user) outlives it.
# shellcheck shell=bash

XSESSION_COMMON=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

xsession_enter() {
    # Inside only when this very script was started by it: a script run from within another
    # one's session (the end-to-end suite from the package build inside the packaging suite)
    # needs a session of its own, or two such scripts side by side share one accessibility bus
    # and find each other's windows.
    local self
    self=$(realpath "$0")
    if [ "${XSESSION_INSIDE:-}" = "$self" ]; then
        return 0
    fi
    local status=0 leader
    # Settings that would change how the program looks or where it opens a window.
    local unset=(-u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM
        -u QT_QPA_PLATFORMTHEME -u QT_STYLE_OVERRIDE -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS
        -u QT_FONT_DPI -u QT_ENABLE_HIGHDPI_SCALING -u QT_AUTO_SCREEN_SCALE_FACTOR
        -u XDG_SESSION_TYPE -u XDG_CURRENT_DESKTOP -u XDG_RUNTIME_DIR -u LD_PRELOAD)
    # What programs started as another user run (the AT-SPI driver) goes where that user may
    # read it: the checkout may be in a folder closed to others, such as a home folder.
    local shared
    shared=$(mktemp -d /tmp/stavlunda-xsession.XXXXXX)
    chmod 0755 "$shared"
    install -m 0644 "$XSESSION_COMMON/atspi.py" "$shared/atspi.py"
    # setsid without --fork keeps its pid, which becomes the group's id.
    env "${unset[@]}" XSESSION_INSIDE="$self" XSESSION_SHARED="$shared" \
        setsid dbus-run-session -- bash "$0" "$@" &
    leader=$!
    trap 'kill -TERM -- "-$leader" 2>/dev/null' INT TERM
    wait "$leader" || status=$?
    kill -TERM -- "-$leader" 2>/dev/null && sleep 0.2
    # The group may have ended with the term already (at once in a PID namespace of its own),
    # which is no failure of the script.
    kill -KILL -- "-$leader" 2>/dev/null || true
    rm -rf "$shared"
    exit "$status"
}

# Starts Xvfb (1024x768, no window manager) and points DISPLAY at it; WORK_DIR holds its
# files. The programs started afterwards run on xcb.
xsession_start() {
    local work=$1
    exec {display_fd}>"$work/display"
    # -noreset: the server outlives each client; without it the next client waits out a reset
    # (tens of milliseconds) and the keymap and Xft.dpi set on it are lost.
    Xvfb -displayfd "$display_fd" -ac -noreset -screen 0 1024x768x24 -nolisten tcp \
        >"$work/xvfb.log" 2>&1 &
    XSESSION_XVFB=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    exec {display_fd}>&-
    [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    export QT_QPA_PLATFORM=xcb
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
}

# Makes the programs started afterwards publish their controls over AT-SPI, as they do while a
# screen reader runs.
xsession_accessibility() {
    # Qt publishes its accessibility tree only when a screen reader asks, or when told to.
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    # The accessibility bus's socket goes in the session's own runtime folder. The session bus
    # starts the bus's launcher without XDG_RUNTIME_DIR, and the launcher then puts it where
    # every other session of this user puts its own (~/.cache/at-spi/bus): a test running
    # beside this one would take it over, and this one's new clients would reach that bus.
    dbus-send --session --type=method_call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.UpdateActivationEnvironment \
        "dict:string:string:XDG_RUNTIME_DIR,$XDG_RUNTIME_DIR" ||
        { echo "FAIL: the session bus refused the runtime folder" >&2; exit 1; }
    # Qt joins the accessibility bus only if it runs already when the program starts, as it
    # does on a desktop; asking for its address starts it.
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null || { echo "FAIL: no AT-SPI bus (at-spi2-core)" >&2; exit 1; }
}

# The AT-SPI driver (atspi.py): wait, find, center, read; see there.
# Debian's own python3, which has pyatspi (another python3 may come first on PATH).
# XSESSION_AS, when set, is the command that runs it as the program's user, on that user's bus.
XSESSION_AS=()
atspi() { "${XSESSION_AS[@]}" /usr/bin/python3 "${XSESSION_SHARED:-$XSESSION_COMMON}/atspi.py" "$@"; }

# Clicks the middle of the control with this accessible name, as a user's mouse would.
click() {
    local at
    at=$(atspi center "$1") || { echo "FAIL: no control named '$1'" >&2; exit 1; }
    # shellcheck disable=SC2086 # two numbers
    xdotool mousemove --sync $at click 1
}
