#!/usr/bin/env bash
# What a blind pupil hears on GNOME's Wayland session: the real program on Qt's Wayland
# platform under gnome-shell (headless, on a virtual monitor), with Orca reading it, in a
# session of the test's own (tests/window/desktop_gnome.sh). The same practice round as on an
# X server (orca_speech.sh, orca/practice_round.table), the same speech captured to a file,
# the same braille lines. Wayland lets no client send another one keys: the keys come from a
# virtual keyboard of the shell's own (speech_table.py --keys gnome-shell), so that they pass
# through mutter as a keyboard's, reach the program as its keys and Orca, through the shell's
# watch on the keyboard, as its commands.
#
# orca_speech.sh's second part, a share that holds the program's reading and saving, is not
# repeated here: what the program says while a share waits owes nothing to the desktop.
#
# usage: orca_wayland.sh PROGRAM
# Exits 77 (skipped) when Orca, speech-dispatcher, gnome-shell or Qt's Wayland platform is not
# installed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/orca/session.sh"
source "$here/../common/xsession.sh"
source "$here/../window/desktop_helpers.sh"

skip() {
    echo "SKIP: $*"
    exit 77
}
missing=$(orca_missing)
[ -z "$missing" ] || skip "$missing is not installed (Debian package $missing)"
command -v gnome-shell >/dev/null ||
    skip "GNOME's Wayland session needs gnome-shell (Debian package gnome-shell)"
compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null ||
    skip "the program on Wayland needs Qt's Wayland platform (Debian package qt6-wayland)"

desktop_own_home
xsession_enter "$@"
program=$1

work=$HOME/run
mkdir -p "$work"
fail() {
    echo "FAIL: $*" >&2
    show_logs
    local log
    for log in orca.log speech/speech-dispatcher.log; do
        [ -s "$work/$log" ] && sed "s|^|$log: |" "$work/$log" | tail -n 40 >&2
    done
    exit 1
}
source "$here/../window/desktop_gnome.sh"

cp "$program" "$work/stavlunda"
cp "$here/orca/Ord.txt" "$work/Ord.txt" # sjuk, stjärna, fönster

# å, ä and ö are typed as keys: the shell's keymap is the Swedish one, as a Swedish pupil's
# input source sets it.
gsettings set org.gnome.desktop.input-sources sources "[('xkb', 'se')]"
gnome_wayland_start "$work"
swedish() {
    [ "$(gnome_eval 'Main.panel.statusArea.keyboard._inputSourceManager.currentSource.id')" = se ]
}
within 20 swedish || fail "the shell's keymap is not the Swedish one"

# Under LeakSanitizer: Qt's Wayland platform keeps allocations of libwayland-client's and its
# own until exit, as tests/window/wayland.sh tells.
export WAYLAND_DISPLAY=stavlunda
env LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}detect_leaks=0" QT_QPA_PLATFORM=wayland \
    "$work/stavlunda" >"$work/program.log" 2>&1 &
app_pid=$!
atspi wait 30 || fail "no window appeared"
focused_window() { [ "$(gnome_eval 'global.display.focus_window ? global.display.focus_window.get_title() : "-"')" = Stavlunda ]; }
within 10 focused_window || fail "the window has not the focus at start"

# Orca (43 and 48 alike) reads and sets the keymap of the X server on DISPLAY (xkbcomp) as it
# starts, and stops where there is none: on a Wayland session, the shell's Xwayland, with the
# shell's key to it.
DISPLAY=$(gnome_eval 'imports.gi.GLib.getenv("DISPLAY") || ""')
XAUTHORITY=$(gnome_eval 'imports.gi.GLib.getenv("XAUTHORITY") || ""')
export DISPLAY XAUTHORITY
echo "Xwayland: ${DISPLAY:-none}"
# Orca waits on that keymap for ever when the shell has named an X server it could not start
# (GNOME 48 starts Xwayland's services through systemd, and fails where it cannot tell its own
# unit, as in a chroot without /sys).
if [ -z "$DISPLAY" ] || ! timeout 20 xkbcomp -w0 "$DISPLAY" - >/dev/null 2>&1; then
    # A system without /sys (a chroot, as the fresh-system check runs in) gives GNOME 48 no
    # unit to start it in; any machine a pupil logs in to has one.
    mountpoint -q /sys ||
        skip "the shell's Xwayland did not start: GNOME Shell starts it through systemd, which needs /sys, not mounted here"
    fail "the shell's Xwayland (DISPLAY=$DISPLAY) does not answer, and Orca reads its keymap there"
fi
# Orca starts with no window focused, as on orca_speech.sh's X server, where no window manager
# gives a window the focus: the round's first row hears the window get it, not Orca's first
# look at the desktop. The program has taken the loss in when its window is no longer active.
gnome_eval 'global.display.unset_input_focus(global.get_current_time()); true' >/dev/null
inactive() { ! desktop_py active; }
within 10 inactive || fail "the window kept the focus that the shell took from it"
orca_speech_start "$work"
orca_start "$work"

/usr/bin/python3 "$here/orca/speech_table.py" --keys gnome-shell "$spoken" \
    "$XSESSION_COMMON/atspi.py" "$app_pid" <"$here/orca/practice_round.table" ||
    fail "Orca did not say what a pupil must hear"
orca_round_shown

kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
