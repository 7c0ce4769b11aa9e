# What the desktop suites (desktop.sh on X11, desktop_wayland.sh on Wayland) share: the AT-SPI
# and shell queries of desktop.py, polling, and the logs a failure shows. Sourced after `here`
# and `work` are set.
# shellcheck shell=bash

desktop_py() { /usr/bin/python3 "$here/desktop.py" "$@"; }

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
