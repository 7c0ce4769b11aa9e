# GNOME Shell for the desktop suites (desktop.sh on X11, desktop_wayland.sh on Wayland): the
# shell answers what it knows of its windows, its top bar and its dash only to its Eval call,
# and that only in its unsafe mode, which Looking Glass can set; the suite's own small extension
# sets it as the shell loads it. Needs the caller's desktop_py, fail and within.
# shellcheck shell=bash

gnome_extension=stavlunda-suite@stavlunda.se

# Before the shell starts, in the session's own settings (dconf, under its HOME).
gnome_prepare() {
    local folder=$XDG_DATA_HOME/gnome-shell/extensions/$gnome_extension version
    version=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
    mkdir -p "$folder"
    printf '{"uuid": "%s", "name": "Stavlunda suite", "description": "%s", "shell-version": ["%s"]}\n' \
        "$gnome_extension" "Lets the desktop suite ask the shell through Eval" "$version" \
        >"$folder/metadata.json"
    cat >"$folder/extension.js" <<'EOF'
// The suite reads the shell's windows and panels, and moves its pointer on Wayland, through
// org.gnome.Shell.Eval, which the shell answers only in unsafe mode.
class Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
function init() { return new Extension(); }
EOF
    gsettings set org.gnome.shell enabled-extensions "['$gnome_extension']"
    # The welcome tour's dialog, on a first log-in, would come over the program.
    gsettings set org.gnome.shell welcome-dialog-last-shown-version "'$version'" 2>/dev/null || true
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
    out_of_overview() {
        [ "$(gnome_eval '!Main.overview.visible && !Main.overview.animationInProgress')" = true ]
    }
    within 20 out_of_overview || fail "the overview did not close"
}

# The window, found by its title, in the shell: a script's prelude.
gnome_window='const w = global.display.list_all_windows().find(w => w.get_title() === "Stavlunda");'

# The shell matches the window to the program's desktop entry (on X11 by its class and the
# entry's StartupWMClass, on Wayland by its app id), so that the top bar and the dash show its
# name and its icon; the dash shows it among the running programs.
gnome_knows_the_app() { # FIGURES
    local known
    known=$(gnome_eval "$gnome_window"'
        const app = imports.gi.Shell.WindowTracker.get_default().get_window_app(w);
        const icon = app.get_icon();
        const named = icon && icon.get_names ? icon.get_names()[0] : String(icon);
        const dash = Main.overview.dash._box.get_children().some(
            c => c.child && c.child.app && c.child.app.get_id() === app.get_id());
        [app.get_id(), app.get_name(), named, dash ? "in-dash" : "not-in-dash",
         Main.panel.statusArea.appMenu ? Main.panel.statusArea.appMenu._label.text : "-"].join(" ")') ||
        fail "GNOME Shell does not tell the window's program"
    read -r app_id app_name app_icon in_dash top_bar_name <<<"$known"
    [ "$app_id" = se.stavlunda.Stavlunda.desktop ] ||
        fail "GNOME Shell does not match the window to its desktop entry: $known"
    [ "$app_name" = Stavlunda ] && [ "$app_icon" = se.stavlunda.Stavlunda ] ||
        fail "GNOME Shell shows the program as $known"
    [ "$in_dash" = in-dash ] || fail "the dash does not show the program: $known"
    echo "shell: $app_id, named $app_name with the icon $app_icon, $in_dash, top bar: $top_bar_name" >>"$1"
}
