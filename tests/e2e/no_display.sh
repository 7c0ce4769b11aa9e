#!/usr/bin/env bash
# Without a display the program says so in Swedish on standard error and exits with status 1,
# without a core dump; its arguments, Qt's own included, change nothing (here -platform, which
# would otherwise open it on an off-screen display).
# usage: no_display.sh PROGRAM
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/stavlunda"
fail() { echo "FAIL: $*" >&2; cat "$work/err" >&2; exit 1; }
for display in unset :97; do
    for arguments in "" "-platform offscreen"; do
        status=0
        # shellcheck disable=SC2086 # the arguments are words
        if [ "$display" = unset ]; then
            env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/stavlunda" $arguments \
                >/dev/null 2>"$work/err" </dev/null || status=$?
        else
            env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" "$work/stavlunda" \
                $arguments >/dev/null 2>"$work/err" </dev/null || status=$?
        fi
        what="DISPLAY $display, arguments '${arguments}'"
        [ "$status" -eq 1 ] || fail "$what: exit status $status, not 1"
        grep -q '^Stavlunda kan inte öppna sitt fönster' "$work/err" || fail "$what: not told"
        [ ! -e "$work/Ord.txt" ] || fail "$what: a list was made"
    done
done
echo "told in Swedish, exit status 1, in all four"
