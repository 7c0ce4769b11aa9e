# KDE Plasma's Wayland session for the desktop suite (desktop_wayland.sh): KWin, its compositor,
# on a virtual screen, with Plasma's panel. KWin tells what it knows of its windows only to its
# own scripts (desktop.py kwin), and takes clicks and keys from no client but one that speaks
# its fake-input protocol: the suite's own mouse and keyboard (fake_input.cpp), plugged in as
# the session starts. Needs the caller's desktop_py, fail and within.
# shellcheck shell=bash
# shellcheck disable=SC2317 # the probes that within calls

# A kwin_wayland that starts here, put in FOLDER if it must be copied; prints its path, or
# fails. Debian gives /usr/bin/kwin_wayland the file capability cap_sys_resource, and a machine
# whose bounding set lacks it (a container, or this project's CI machine) refuses its exec
# outright. A plain copy has no capability and starts; it keeps the name, since
# KWin loads its own Qt platform only into a program called kwin_wayland.
kde_kwin() { # FOLDER
    if /usr/bin/kwin_wayland --version >/dev/null 2>&1; then
        echo /usr/bin/kwin_wayland
        return 0
    fi
    mkdir -p "$1"
    cp /usr/bin/kwin_wayland "$1/kwin_wayland" && "$1/kwin_wayland" --version >/dev/null 2>&1 ||
        return 1
    echo "$1/kwin_wayland"
}

# Plasma's major version, 5 (Debian 12) or 6 (Debian 13): that of the Qt its panel is built on
# (plasmashell --version would need a display).
kde_plasma_version() {
    case $(ldd "$(command -v plasmashell)") in
    *libQt5Gui*) echo 5 ;;
    *) echo 6 ;;
    esac
}

# Runs SCRIPT in KWin and prints the value of its last statement.
kde_eval() { desktop_py kwin "$1"; }

# The window, found by its title: a script's prelude. KWin 6 calls its windows windows, KWin 5
# clients.
kde_windows='const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();'
kde_window="$kde_windows"' const w = windows.find(w => w.caption === "Stavlunda");'

# Whether KWin's active window, the one with the keyboard's focus, is the program's.
kde_focused_window() {
    local active='(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient)'
    [ "$(kde_eval "$active"' ? '"$active"'.caption : "-"')" = Stavlunda ]
}

# A line to the suite's mouse and keyboard, answered once KWin has taken it in (fake_input.cpp).
kde_fake_input() { # COMMAND…
    local answer
    echo "$*" >&"${kde_fake_input_pipe[1]}" || fail "the fake-input tool has gone (at '$*')"
    read -r -t 10 answer <&"${kde_fake_input_pipe[0]}" || fail "the fake-input tool did not answer '$*'"
    [ "$answer" = ok ] || fail "the fake-input tool, at '$*': $answer"
}

# Plasma's Wayland session as a pupil logs in to it, on a virtual screen of 1024 × 768, its
# files in FOLDER: KWin (KWIN, from kde_kwin), the suite's mouse and keyboard (FAKE_INPUT),
# Plasma's panel, and the programs started afterwards publishing their controls over AT-SPI.
# The programs started afterwards reach KWin at WAYLAND_DISPLAY=stavlunda, on Qt's Wayland
# platform; KWin starts no Xwayland, so every window in the session is Wayland's own.
kde_wayland_start() { # FOLDER KWIN FAKE_INPUT
    export XDG_RUNTIME_DIR=$1/runtime XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
    KDE_SESSION_VERSION=$(kde_plasma_version)
    export KDE_FULL_SESSION=true KDE_SESSION_VERSION
    # Plasma 6's session names its menu (/etc/xdg/menus/plasma-applications.menu), and KDE's
    # service cache, in which KWin looks up the desktop entry of each program that asks for one
    # of its guarded interfaces, lists no program without one: KWin would then refuse the panel
    # its task list and the suite its fake input. Plasma 5's cache takes KDE's own menu.
    [ ! -f /etc/xdg/menus/plasma-applications.menu ] || export XDG_MENU_PREFIX=plasma-
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
    xsession_accessibility

    # KWin lets a program use its fake input only where a desktop entry, whose Exec names the
    # program by its path, asks for it (X-KDE-Wayland-Interfaces), as it does for Plasma's own
    # tools; the suite's entry is in the session's own data folder, made before KWin looks.
    cp "$3" "$1/stavlunda-fake-input"
    mkdir -p "$XDG_DATA_HOME/applications"
    printf '%s\n' '[Desktop Entry]' 'Type=Application' "Name=Stavlunda's desktop suite" \
        "Exec=$1/stavlunda-fake-input" 'NoDisplay=true' \
        'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input' \
        >"$XDG_DATA_HOME/applications/se.stavlunda.DesktopSuite.desktop"

    # KWin runs on its own Qt platform, so QT_QPA_PLATFORM is set only for what comes after it.
    # Its screenshot call answers only the programs that a desktop entry allows, and the suite
    # asks it from Python, as no entry can name it.
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$2" --virtual --width 1024 --height 768 \
        --socket stavlunda --no-lockscreen >"$1/kwin.log" 2>&1 &
    kwin_answers() { kde_eval 'true' >/dev/null 2>&1; }
    within 60 kwin_answers || fail "KWin does not answer its scripts"
    export WAYLAND_DISPLAY=stavlunda QT_QPA_PLATFORM=wayland
    # What a session's start hands its bus, for the services it starts (the panel's activity
    # manager, KDE's daemon), which would look for an X display otherwise.
    dbus-update-activation-environment WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR \
        XDG_CURRENT_DESKTOP XDG_SESSION_TYPE KDE_FULL_SESSION KDE_SESSION_VERSION \
        ${XDG_MENU_PREFIX:+XDG_MENU_PREFIX} XDG_CONFIG_DIRS XDG_DATA_DIRS ||
        fail "the session bus refused the session's environment"

    # A mouse and a keyboard plugged in, as on a pupil's computer, before any program starts:
    # KWin's seat has neither on a virtual screen until one comes.
    coproc kde_fake_input_pipe { "$1/stavlunda-fake-input" 2>"$1/fake-input.log"; }
    local ready=""
    read -r -t 20 ready <&"${kde_fake_input_pipe[0]}" || true
    [ "$ready" = ready ] || fail "the suite's fake-input tool did not start"

    plasmashell >"$1/panel.log" 2>&1 &
    panel_reserves() {
        [ "$(kde_eval "$kde_windows"'
            const a = workspace.clientArea(KWin.MaximizeArea, workspace.activeScreen !== undefined
                ? workspace.activeScreen : 0, workspace.currentDesktop);
            windows.some(p => p.dock) && (a.width !== 1024 || a.height !== 768)')" = true ]
    }
    within 90 panel_reserves || fail "Plasma's panel reserved no room"
}

# The window in KWin: its frame (with the title bar that KWin draws) and the work area of its
# screen, X Y W H each, then the window's kind (Wayland's: this KWin starts no Xwayland) and
# whether the frame fills the work area, as a maximised one does (KWin 5 tells its scripts no
# more of a maximise).
kde_geometry() {
    kde_eval "$kde_window"'
        const f = w.frameGeometry;
        const a = workspace.clientArea(KWin.MaximizeArea, w);
        [f.x, f.y, f.width, f.height, a.x, a.y, a.width, a.height, "wayland",
         f.x === a.x && f.y === a.y && f.width === a.width && f.height === a.height].join(" ")'
}

# The panels: the dock windows, X Y W H a line.
kde_panels() {
    kde_eval "$kde_windows"'
        windows.filter(p => p.dock).map(p => { const g = p.frameGeometry;
            return [g.x, g.y, g.width, g.height].join(" "); }).join("\n")'
}

# KWin matches the window to the program's desktop entry by its app id, and so does Plasma's
# task manager, whose button shows the entry's name and icon: KWin's entry for it, and a task
# button of that name in the panel. Writes what they show to FIGURES.
kde_knows_the_app() { # FIGURES PROGRAM_PID
    local entry task
    entry=$(kde_eval "$kde_window"' w.desktopFileName') || fail "KWin does not tell the window's desktop entry"
    [ "$entry" = se.stavlunda.Stavlunda ] ||
        fail "KWin does not match the window to its desktop entry: '$entry'"
    task=$(desktop_py task "$2" Stavlunda 30) || fail "the panel's task manager shows no button named Stavlunda"
    echo "KWin: desktop entry $entry.desktop; task button: $task" >>"$1"
}

kde_screenshot() { desktop_py kwin-screenshot "$1"; }
# Why no screenshot can be taken, or nothing where one can: KWin takes them only while it
# composites with OpenGL, which KWin 6 on a virtual screen does only where the machine has a
# GPU's render node (/dev/dri), and KWin 5 through Mesa's software rendering anywhere.
kde_no_screenshot() {
    local compositing
    compositing=$(desktop_py kwin-compositing) || compositing=unknown
    case $compositing in
    gl*) ;;
    *) echo "KWin composites with $compositing here, not OpenGL, and takes no screenshot then" ;;
    esac
}
