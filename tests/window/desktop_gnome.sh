# GNOME Shell for the desktop suites (desktop.sh on X11, desktop_wayland.sh on Wayland): the
# shell answers what it knows of its windows, its top bar and its dash only to its Eval call,
# and that only in its unsafe mode, which Looking Glass can set; the suite's own small extension
# sets it as the shell loads it. Needs the caller's desktop_py, fail and within.
# shellcheck shell=bash

gnome_extension=stavlunda-suite@stavlunda.se

# A system bus of the session's own, with no service on it, in FOLDER. The shell asks logind
# there wherever systemd keeps seats (/run/systemd/seats), and stops at start when there is no
# system bus at all; on this one logind's absence is told at once, as on a machine without it.
gnome_system_bus() { # FOLDER
    cat >"$1/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$1/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --config-file="$1/system-bus.conf" --nofork >"$1/system-bus.log" 2>&1 &
    system_bus_up() { [ -S "$1/system_bus_socket" ]; }
    within 10 system_bus_up "$1" || fail "the session's system bus did not start"
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$1/system_bus_socket
}

# Before the shell starts, in the session's own settings (dconf, under its HOME).
gnome_prepare() {
    local folder=$XDG_DATA_HOME/gnome-shell/extensions/$gnome_extension version
    version=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
    mkdir -p "$folder"
    printf '{"uuid": "%s", "name": "Stavlunda suite", "description": "%s", "shell-version": ["%s"]}\n' \
        "$gnome_extension" "Lets the desktop suite ask the shell through Eval" "$version" \
        >"$folder/metadata.json"
    # The suite reads the shell's windows and panels, and moves its pointer on Wayland, through
    # org.gnome.Shell.Eval, which the shell answers only in unsafe mode. GNOME 45 and later load
    # an extension as a module with a default class (Debian 13's 48), earlier ones call its
    # init() (Debian 12's 43).
    if [ "$version" -ge 45 ]; then
        cat >"$folder/extension.js" <<'EOF'
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class SuiteExtension extends Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
EOF
    else
        cat >"$folder/extension.js" <<'EOF'
class Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
function init() { return new Extension(); }
EOF
    fi
    gsettings set org.gnome.shell enabled-extensions "['$gnome_extension']"
    # The welcome tour's dialog, on a first log-in, would come over the program, and so would
    # the banner that tells root it is logged in, over the title bar that the suite clicks.
    gsettings set org.gnome.shell welcome-dialog-last-shown-version "'$version'"
    gsettings set org.gnome.desktop.notifications show-banners false
}

# Prints what SCRIPT returns in the shell (a string as it is, anything else as JSON).
gnome_eval() { desktop_py eval "$1"; }
gnome_answers() { gnome_eval 'true' >/dev/null 2>&1; }

# GNOME opens in its overview at log-in. A pupil's first key or click closes it (Escape, or a
# click on the desktop); the suite presses Escape where it can type (X11) and asks the shell to
# close it where it cannot (Wayland), then starts the program on the desktop, as the pupil
# does next.
gnome_close_overview() { # KEY-COMMAND…, or none on Wayland
    within 60 gnome_answers || fail "GNOME Shell does not answer (the suite's extension is not loaded)"
    in_overview() { [ "$(gnome_eval 'Main.overview.visible')" = true ]; }
    if within 30 in_overview; then
        gnome_opened_in_overview=yes
        if [ $# -gt 0 ]; then
            "$@"
        else
            gnome_eval 'Main.overview.hide()' >/dev/null
        fi
    else
        gnome_opened_in_overview=no
    fi
    within 20 gnome_out_of_overview || fail "the overview did not close"
}
gnome_out_of_overview() {
    [ "$(gnome_eval '!Main.overview.visible && !Main.overview.animationInProgress')" = true ]
}

# GNOME's Wayland session as a pupil logs in to it, headless on a virtual monitor of 1024 × 768,
# its files in FOLDER: a system bus of its own, the suite's extension, the programs started
# afterwards publishing their controls over AT-SPI, and the overview closed. The programs
# started afterwards reach the shell at WAYLAND_DISPLAY=stavlunda. Used by the desktop suite
# (desktop_wayland.sh) and the screen reader's (tests/e2e/orca_wayland.sh).
gnome_wayland_start() { # FOLDER
    export XDG_RUNTIME_DIR=$1/runtime XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    dbus-update-activation-environment XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
        XDG_CONFIG_DIRS XDG_DATA_DIRS || fail "the session bus refused the session's environment"
    xsession_accessibility
    gnome_system_bus "$1"
    gnome_prepare
    gnome-shell --headless --wayland --virtual-monitor 1024x768 --wayland-display=stavlunda \
        >"$1/shell.log" 2>&1 &
    gnome_close_overview
    # A mouse and a keyboard plugged in, as on a pupil's computer: the shell's own virtual
    # devices, which the suites move and press through Eval, made before any program starts.
    # GNOME 48's headless seat has neither until one is made, and a program that binds its
    # pointer only when one comes is never told that the pointer entered its window, and
    # takes no click (GNOME 43's seat has both from the start).
    gnome_eval '
        const { Clutter } = imports.gi;
        const seat = Clutter.get_default_backend().get_default_seat();
        global.stavlundaPointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        global.stavlundaKeyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        true' >/dev/null || fail "GNOME Shell made no virtual pointer and keyboard"
}

# The window, found by its title, in the shell: a script's prelude.
gnome_window='const w = global.display.list_all_windows().find(w => w.get_title() === "Stavlunda");'

# The shell matches the window to the program's desktop entry (on X11 by its class and the
# entry's StartupWMClass, on Wayland by its app id), so that the top bar shows its name and the
# dash its icon: the top bar's program menu names it, and the dash of the overview, opened as
# the Activities button opens it, holds its icon among the running programs. Writes what the
# shell shows to FIGURES.
gnome_knows_the_app() { # FIGURES
    local known
    known=$(gnome_eval "$gnome_window"'
        const app = imports.gi.Shell.WindowTracker.get_default().get_window_app(w);
        const icon = app.get_icon();
        const running = imports.gi.Shell.AppSystem.get_default().get_running().includes(app);
        const menu = Main.panel.statusArea.appMenu;
        [app.get_id(), app.get_name(), icon && icon.get_names ? icon.get_names()[0] : "-",
         running ? "running" : "not-running",
         menu && menu._targetApp === app ? menu._label.text : "-"].join(" ")') ||
        fail "GNOME Shell does not tell the window's program"
    read -r app_id app_name app_icon app_running top_bar_name <<<"$known"
    [ "$app_id" = se.stavlunda.Stavlunda.desktop ] ||
        fail "GNOME Shell does not match the window to its desktop entry: $known"
    [ "$app_name $app_icon $app_running" = "Stavlunda se.stavlunda.Stavlunda running" ] ||
        fail "GNOME Shell shows the program as $known"
    # GNOME 45 and later name no program in the top bar: its application menu is gone.
    local where=""
    if [ "$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')" -lt 45 ]; then
        [ "$top_bar_name" = Stavlunda ] || fail "the top bar does not name the program: $known"
        where=" in the top bar"
    fi
    gnome_eval 'Main.overview.show()' >/dev/null
    in_dash() {
        [ "$(gnome_eval 'Main.overview.dash._box.get_children().some(
            c => c.child && c.child.app && c.child.app.get_id() === "se.stavlunda.Stavlunda.desktop")')" = true ]
    }
    within 20 in_dash || fail "the overview's dash does not show the program"
    gnome_eval 'Main.overview.hide()' >/dev/null
    within 20 gnome_out_of_overview || fail "the overview did not close"
    echo "shell: $app_id, named $app_name$where, its icon $app_icon in the dash" >>"$1"
}
