#!/usr/bin/env bash
# The real program on a Wayland desktop that schools run, on Qt's Wayland platform: GNOME
# (gnome-shell headless, on a virtual monitor of 1024 × 768), or KDE Plasma (kwin_wayland
# --virtual) where the machine lets it run. The same checks as desktop.sh makes on X11, asked of
# the compositor itself, since Wayland tells a client nothing of the others: the window gets the
# focus as it opens, lies whole on the screen inside the work area and under no panel, hides a
# word at the first click into its answer box, stays as it is when the shell maximises it (as
# its window menu and its keyboard shortcut do) and when its title bar is double-clicked, and
# is known to the shell by its desktop entry. The figures (the top bar, the work area, the
# window's frame and Qt's own title bar) are printed and left in OUT_DIR with a screenshot.
#
# usage: desktop_wayland.sh gnome|kde PROGRAM FIXTURE_DIR PACKAGING_DIR OUT_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common/xsession.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
desktop=$1 program=$2 fixtures=$3 packaging=$4 out=$5
name=$desktop-wayland

skip() {
    echo "SKIP: $*"
    exit 77
}
compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null ||
    skip "the $name session needs qt6-wayland (no Qt Wayland platform)"
case $desktop in
gnome)
    command -v gnome-shell >/dev/null || skip "the $name session needs gnome-shell (no gnome-shell)"
    ;;
kde)
    command -v kwin_wayland >/dev/null || skip "the $name session needs kwin-wayland (no kwin_wayland)"
    # Debian gives kwin_wayland a file capability (cap_sys_resource). A container whose bounding
    # set lacks it cannot start the program at all: the kernel refuses the exec.
    if ! kwin_wayland --version >/dev/null 2>&1; then
        skip "kwin_wayland cannot be started here: it carries the file capability" \
            "$(getcap /usr/bin/kwin_wayland 2>/dev/null | cut -d' ' -f2), which this machine's" \
            "bounding set does not hold, so the kernel refuses its exec (Operation not permitted)"
    fi
    # Where it starts, the checks below are GNOME Shell's: KWin answers none of its Eval, and
    # lets no client click but one that speaks its own fake-input protocol.
    skip "kwin_wayland starts here, but the KDE Wayland session has no checks of its own yet"
    ;;
*)
    echo "unknown desktop '$desktop'" >&2
    exit 2
    ;;
esac

# A home of the session's own, as in desktop.sh.
source "$here/desktop_helpers.sh"
desktop_own_home
xsession_enter "$@"

work=$HOME/run
mkdir -p "$work" "$out"
figures=$out/$name.txt
rm -f "$figures" "$out/$name.png"
screenshot() { # FILE
    gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
        --method org.gnome.Shell.Screenshot.Screenshot false false "$1" >/dev/null
}
fail() {
    echo "FAIL: $name: $*" >&2
    screenshot "$out/$name.png" 2>/dev/null || true
    show_logs
    exit 1
}
source "$here/desktop_gnome.sh"

# The program as the package installs it, as in desktop.sh.
cp "$program" "$work/stavlunda"
cp "$fixtures/Ord.txt" "$work/Ord.txt"
mkdir -p "$XDG_DATA_HOME/applications"
sed "s|^Exec=.*|Exec=$work/stavlunda|" "$packaging/se.stavlunda.Stavlunda.desktop" \
    >"$XDG_DATA_HOME/applications/se.stavlunda.Stavlunda.desktop"
for icon in "$packaging"/icons/se.stavlunda.Stavlunda-*.png; do
    size=${icon##*-}
    size=${size%.png}
    mkdir -p "$XDG_DATA_HOME/icons/hicolor/${size}x$size/apps"
    cp "$icon" "$XDG_DATA_HOME/icons/hicolor/${size}x$size/apps/se.stavlunda.Stavlunda.png"
done

# --- the desktop ---------------------------------------------------------------------------

gnome_wayland_start "$work"

# --- the program ---------------------------------------------------------------------------

# Under LeakSanitizer: Qt's Wayland platform keeps allocations of libwayland-client's and its
# own (an activation token's among them) until exit, as tests/window/wayland.sh tells; the
# window's own code is checked for leaks by the offscreen suites.
env LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}detect_leaks=0" WAYLAND_DISPLAY=stavlunda QT_QPA_PLATFORM=wayland "$work/stavlunda" \
    >"$work/program.log" 2>&1 &
program_pid=$!
atspi wait 30 || fail "no window appeared"
shown() { [ "$(gnome_eval "$gnome_window"' !!w && w.get_compositor_private() !== null')" = true ]; }
within 20 shown || fail "the shell shows no window Stavlunda"

# The window in the shell: its frame (what the program draws, Qt's title bar with it), in the
# work area of its monitor, and the top bar; all in the shell's pixels: X Y W H each.
geometry() {
    gnome_eval "$gnome_window"'
        const f = w.get_frame_rect();
        const a = global.workspace_manager.get_active_workspace().get_work_area_for_monitor(w.get_monitor());
        [f.x, f.y, f.width, f.height, a.x, a.y, a.width, a.height,
         Main.panel.x, Main.panel.y, Main.panel.width, Main.panel.height,
         w.get_client_type() === imports.gi.Meta.WindowClientType.WAYLAND ? "wayland" : "x11",
         w.get_maximized()].join(" ")'
}
# Until the frame has stayed where it is for a second: Qt makes its title bar after the first
# frame and fits the window again.
settle() {
    local last="" now stable=0
    for _ in $(seq 50); do
        now=$(geometry)
        if [ "$now" = "$last" ]; then
            stable=$((stable + 1))
            [ "$stable" -lt 5 ] || return 0
        else
            stable=0
            last=$now
        fi
        sleep 0.2
    done
}
settle

# 5. The focus at start: the shell's focus is on the window, and its first box has the focus.
focused_window() { [ "$(gnome_eval 'global.display.focus_window ? global.display.focus_window.get_title() : "-"')" = Stavlunda ]; }
within 10 focused_window || fail "the window has not the focus at start"
desktop_py focused "Ord 1" 10 || fail "the first box has not the focus at start"

# 1. Whole on the screen, inside the work area, under no panel. The window's inside, where
# its controls are, is what AT-SPI sizes; the rest of the frame is Qt's title bar and border.
read -r fx fy fw fh ax ay aw ah px py pw ph client _ < <(geometry)
[ "$client" = wayland ] || fail "the window is not Wayland's own but $client's"
read -r _ _ cw ch < <(desktop_py extents Stavlunda)
border=$(((fw - cw) / 2))
title=$((fh - ch - border))
inside() {
    [ "$1" -ge "$5" ] && [ "$2" -ge "$6" ] && [ $(($1 + $3)) -le $(($5 + $7)) ] &&
        [ $(($2 + $4)) -le $(($6 + $8)) ]
}
overlaps() {
    [ "$1" -lt $(($5 + $7)) ] && [ "$5" -lt $(($1 + $3)) ] && [ "$2" -lt $(($6 + $8)) ] &&
        [ "$6" -lt $(($2 + $4)) ]
}
frame_text="${fw}×$fh at $fx,$fy"
{
    echo "desktop: $name, 1024×768"
    echo "panels: top bar ${pw}×$ph at $px,$py"
    echo "work area: ${aw}×$ah at $ax,$ay"
    echo "window: ${cw}×$ch, frame $frame_text, title bar $title (Qt's own; border $border)"
    echo "overview at log-in: $gnome_opened_in_overview; closed by the shell before the program started"
} >"$figures"
sed "s/^/$name: /" "$figures"
inside "$fx" "$fy" "$fw" "$fh" 0 0 1024 768 || fail "the frame $frame_text is not whole on the screen"
inside "$fx" "$fy" "$fw" "$fh" "$ax" "$ay" "$aw" "$ah" ||
    fail "the frame $frame_text is not inside the work area ${aw}×$ah at $ax,$ay"
! overlaps "$fx" "$fy" "$fw" "$fh" "$px" "$py" "$pw" "$ph" ||
    fail "the frame $frame_text is under the top bar"

# 4. The shell knows the program: its desktop entry by the window's app id, its name in the
# top bar, its icon in the dash.
gnome_knows_the_app "$figures"

# A click, as a mouse's: the shell's own virtual pointer, at the middle of the control that
# AT-SPI names, from the window's inside. The buttons are pressed once the pointer is there:
# pressed in the same turn of the shell's loop, they go where the pointer was.
pointer() { # X Y CLICKS
    gnome_eval '
        const { Clutter, GLib } = imports.gi;
        if (!global.stavlundaPointer)
            global.stavlundaPointer = Clutter.get_default_backend().get_default_seat()
                .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        global.stavlundaPointer.notify_absolute_motion(GLib.get_monotonic_time(), '"$1, $2"');
        true' >/dev/null
    pointer_at() { [ "$(gnome_eval 'global.get_pointer().slice(0, 2).join(" ")')" = "$1 $2" ]; }
    within 5 pointer_at "$1" "$2" || fail "the pointer did not reach $1,$2"
    gnome_eval '
        const { Clutter, GLib } = imports.gi;
        for (let i = 0; i < '"$3"'; i++) {
            for (const state of [Clutter.ButtonState.PRESSED, Clutter.ButtonState.RELEASED])
                global.stavlundaPointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, state);
        }
        true' >/dev/null
}
click_control() { # NAME
    local x y w h
    read -r fx fy _ _ < <(geometry)
    read -r x y w h < <(desktop_py extents "$1") || fail "no control named '$1'"
    pointer $((fx + border + x + w / 2)) $((fy + title + y + h / 2)) 1
}

# 2. The first click into an answer box hides its word.
atspi showing "Ord 1" || fail "word 1 is not shown at start"
click_control "Svar 1"
hidden() { ! atspi showing "$1"; }
within 5 hidden "Ord 1" || fail "the first click into answer box 1 left word 1 visible"

# 3. A maximise is refused without harm: the shell's own (its window menu's and Super+Up's),
# then a double click on Qt's title bar; the frame keeps its size, stays whole in the work area,
# and the window still takes a click.
# The shell counts each time it has maximised the window, if only for a moment.
gnome_eval "$gnome_window"'
    global.stavlundaMaximised = 0;
    w.connect("notify::maximized-vertically", () => { if (w.get_maximized()) global.stavlundaMaximised++; });
    true' >/dev/null
maximise_left_alone() { # HOW
    settle
    local fx2 fy2 fw2 fh2 maximized2 times
    read -r fx2 fy2 fw2 fh2 _ _ _ _ _ _ _ _ _ maximized2 < <(geometry)
    times=$(gnome_eval 'global.stavlundaMaximised')
    [ "$fw2×$fh2" = "$fw×$fh" ] || fail "$1: the frame went from $fw×$fh to $fw2×$fh2"
    inside "$fx2" "$fy2" "$fw2" "$fh2" "$ax" "$ay" "$aw" "$ah" ||
        fail "$1: the frame left the work area: $fw2×$fh2 at $fx2,$fy2"
    kill -0 "$program_pid" 2>/dev/null || fail "$1: the program ended"
    echo "$1: frame ${fw2}×$fh2 at $fx2,$fy2, maximised now: $maximized2, maximised so far: $times times" >>"$figures"
}
gnome_eval "$gnome_window"' w.maximize(imports.gi.Meta.MaximizeFlags.BOTH); true' >/dev/null
maximise_left_alone "maximised by the shell"
read -r fx fy _ _ < <(geometry)
pointer $((fx + fw / 2)) $((fy + title / 2)) 2
maximise_left_alone "title bar double-clicked"
# Qt's own maximise button, where Qt's title bar (its Bradient decoration) draws it: the second
# of its 18 px buttons from the right border, 5 px apart, in the middle of the bar. (Qt 6.8, on
# Debian 13, draws its Adwaita decoration on GNOME instead, which takes its buttons from the
# desktop portal's settings; with no portal in this session it draws none, and the click falls
# on the bare bar.)
pointer $((fx + fw - border - 2 * 18 - 2 * 5 + 9)) $((fy + title / 2)) 1
maximise_left_alone "Qt's maximise button clicked"
click_control "Svar 2"
within 5 hidden "Ord 2" || fail "after the maximise, a click into answer box 2 left word 2 visible"

screenshot "$out/$name.png" || fail "no screenshot"
click_control "Avsluta"
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
within 10 ended || fail "the program did not end on Avsluta"
wait "$program_pid" || fail "the program ended with status $?"
echo "1 passed, 0 failed"
