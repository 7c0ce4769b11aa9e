# What the desktop suites (desktop.sh on X11, desktop_wayland.sh on Wayland) share: the AT-SPI
# and shell queries of desktop.py, polling, and the logs a failure shows; and the screen
# reader's suite on GNOME's Wayland session (tests/e2e/orca_wayland.sh). Sourced after `work`
# is set.
# shellcheck shell=bash

desktop_helpers_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# A home of the session's own (HOME and the XDG folders), made before its bus starts so that the
# bus and every service it starts (xfconfd, dconf) keep their settings there and nowhere else:
# once, before xsession_enter, and removed as the script ends.
desktop_own_home() {
    [ "${XSESSION_INSIDE:-}" != "$(realpath "$0")" ] || return 0
    session_home=$(mktemp -d /tmp/stavlunda-desktop.XXXXXX)
    trap 'rm -rf "$session_home"' EXIT
    export HOME=$session_home XDG_CONFIG_HOME=$session_home/.config
    export XDG_DATA_HOME=$session_home/.local/share XDG_CACHE_HOME=$session_home/.cache
    export XDG_STATE_HOME=$session_home/.local/state
    export XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
}

desktop_py() { /usr/bin/python3 "$desktop_helpers_dir/desktop.py" "$@"; }

# Polls COMMAND… until it succeeds or SECONDS have passed.
within() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# The end of each of the session's logs (the window manager's, the panel's, the program's …).
show_logs() {
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && tail -n 15 "$log" | sed "s|^|$(basename "$log" .log): |" >&2
    done
}
