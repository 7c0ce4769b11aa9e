#!/usr/bin/env bash
# The real program on a Wayland desktop that schools run, on Qt's Wayland platform: GNOME
# (gnome-shell headless, on a virtual monitor of 1024 × 768), or KDE Plasma (kwin_wayland
# --virtual on a screen of 1024 × 768, with Plasma's panel). The same checks as desktop.sh makes
# on X11, asked of the compositor itself, since Wayland tells a client nothing of the others:
# the window gets the focus as it opens, lies whole on the screen inside the work area and
# under no panel, hides a word at the first click into its answer box (a click of the
# compositor's own pointer), stays as it is when the compositor maximises it (as its window
# menu and its keyboard shortcut do) and when its title bar is double-clicked, and is known to
# the compositor and its task list by its desktop entry. The figures (the panels, the work
# area, the window's frame and its title bar) are printed and left in OUT_DIR with a
# screenshot.
#
# usage: desktop_wayland.sh gnome|kde PROGRAM FIXTURE_DIR PACKAGING_DIR OUT_DIR [FAKE_INPUT]
# FAKE_INPUT, for kde: the suite's fake-input tool (fake_input.cpp), or missing:PACKAGES where
# the build could not make it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common/xsession.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
desktop=$1 program=$2 fixtures=$3 packaging=$4 out=$5 fake_input=${6:-missing:libwayland-dev}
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
    command -v plasmashell >/dev/null || skip "the $name session needs plasma-workspace (no plasmashell)"
    # The desktop's own layout, with its panel and task manager.
    [ -d /usr/share/plasma/shells/org.kde.plasma.desktop ] ||
        skip "the $name session needs plasma-desktop (no Plasma desktop shell)"
    source "$here/desktop_kde.sh"
    # Plasma 5's panel (Debian 12's) is a Qt 5 program, with a Wayland platform of its own.
    if [ "$(kde_plasma_version)" = 5 ]; then
        compgen -G '/usr/lib/*/qt5/plugins/platforms/libqwayland-generic.so' >/dev/null ||
            skip "the $name session needs qtwayland5 (no Qt 5 Wayland platform for Plasma's panel)"
    fi
    case $fake_input in
    missing:*)
        missing=${fake_input#missing:}
        skip "the $name session needs ${missing//,/, } to build the suite's fake-input tool"
        ;;
    esac
    [ -x "$fake_input" ] || skip "the $name session needs the suite's fake-input tool (no $fake_input)"
    kwin_tried=$(mktemp -d)
    if ! kde_kwin "$kwin_tried" >/dev/null; then
        rm -rf "$kwin_tried"
        skip "kwin_wayland cannot be started here, nor a copy of it without its file capability" \
            "($(getcap /usr/bin/kwin_wayland 2>/dev/null | cut -d' ' -f2), which this machine's" \
            "bounding set does not hold)"
    fi
    rm -rf "$kwin_tried"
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
fail() {
    echo "FAIL: $name: $*" >&2
    screenshot "$out/$name.png" 2>/dev/null || true
    show_logs
    exit 1
}

# What the checks below ask of the compositor, each desktop's own way:
#   screenshot FILE        the whole screen, and no_screenshot, why none can be taken (or
#                          nothing)
#   geometry               the window's frame, the work area of its screen (X Y W H each),
#                          the window's kind (wayland or x11) and whether it is maximised
#   panels                 the panels, X Y W H a line, and panel_names, their names in order
#   focused_window         whether the window has the compositor's focus
#   pointer X Y CLICKS     the compositor's pointer moved to X,Y, then CLICKS left clicks
#   maximise               the window maximised, as the window menu and the shortcut do
#   maximised_so_far       what the compositor did of the maximises, for the figures
#   knows_the_app FIGURES  the compositor matches the window to its desktop entry
#   title_bar_drawer       who draws the title bar
case $desktop in
gnome)
    source "$here/desktop_gnome.sh"
    screenshot() { # FILE
        gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
            --method org.gnome.Shell.Screenshot.Screenshot false false "$1" >/dev/null
    }
    no_screenshot() { :; }
    geometry() {
        gnome_eval "$gnome_window"'
            const f = w.get_frame_rect();
            const a = global.workspace_manager.get_active_workspace().get_work_area_for_monitor(w.get_monitor());
            [f.x, f.y, f.width, f.height, a.x, a.y, a.width, a.height,
             w.get_client_type() === imports.gi.Meta.WindowClientType.WAYLAND ? "wayland" : "x11",
             w.get_maximized()].join(" ")'
    }
    panels() { gnome_eval '[Main.panel.x, Main.panel.y, Main.panel.width, Main.panel.height].join(" ")'; }
    panel_names() { echo "top bar"; }
    focused_window() {
        [ "$(gnome_eval 'global.display.focus_window ? global.display.focus_window.get_title() : "-"')" = Stavlunda ]
    }
    # The shell's own virtual pointer. The buttons are pressed once the pointer is there:
    # pressed in the same turn of the shell's loop, they go where the pointer was.
    pointer() { # X Y CLICKS
        gnome_eval '
            const { GLib } = imports.gi;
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
    # The shell counts each time it has maximised the window, if only for a moment.
    count_maximises() {
        gnome_eval "$gnome_window"'
            global.stavlundaMaximised = 0;
            w.connect("notify::maximized-vertically", () => { if (w.get_maximized()) global.stavlundaMaximised++; });
            true' >/dev/null
    }
    maximise() { gnome_eval "$gnome_window"' w.maximize(imports.gi.Meta.MaximizeFlags.BOTH); true' >/dev/null; }
    maximised_so_far() { echo "maximised so far: $(gnome_eval 'global.stavlundaMaximised') times"; }
    knows_the_app() { gnome_knows_the_app "$1"; }
    title_bar_drawer() { echo "Qt's own"; }
    ;;
kde)
    screenshot() { kde_screenshot "$1"; }
    no_screenshot() { kde_no_screenshot; }
    geometry() { kde_geometry; }
    panels() { kde_panels; }
    panel_names() { kde_panels | sed 's/.*/panel/'; }
    focused_window() { kde_focused_window; }
    # The suite's own mouse: the buttons are pressed once KWin has the pointer there.
    pointer() { # X Y CLICKS
        kde_fake_input move "$1" "$2"
        pointer_at() { [ "$(kde_eval '[workspace.cursorPos.x, workspace.cursorPos.y].join(" ")')" = "$1 $2" ]; }
        within 5 pointer_at "$1" "$2" || fail "the pointer did not reach $1,$2"
        kde_fake_input click "$3"
    }
    count_maximises() { :; }
    # As KWin's shortcut for it (Meta+PgUp) and its window menu do, on the active window.
    maximise() { kde_eval 'workspace.slotWindowMaximize(); true' >/dev/null; }
    maximised_so_far() { echo "KWin calls it maximizable: $(kde_eval "$kde_window"' w.maximizable')"; }
    knows_the_app() { kde_knows_the_app "$1" "$program_pid"; }
    title_bar_drawer() {
        [ "$(kde_eval "$kde_window"' w.noBorder')" = false ] && echo "KWin's own" || echo "Qt's own"
    }
    ;;
esac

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

case $desktop in
gnome) gnome_wayland_start "$work" ;;
kde) kde_wayland_start "$work" "$(kde_kwin "$work/kwin")" "$fake_input" ;;
esac

# --- the program ---------------------------------------------------------------------------

# Under LeakSanitizer: Qt's Wayland platform keeps allocations of libwayland-client's and its
# own (an activation token's among them) until exit, as tests/window/wayland.sh tells; the
# window's own code is checked for leaks by the offscreen suites.
env LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}detect_leaks=0" WAYLAND_DISPLAY=stavlunda QT_QPA_PLATFORM=wayland "$work/stavlunda" \
    >"$work/program.log" 2>&1 &
program_pid=$!
atspi wait 30 || fail "no window appeared"
shown() { geometry >/dev/null 2>&1; }
within 20 shown || fail "the compositor shows no window Stavlunda"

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

# 5. The focus at start: the compositor's focus is on the window, and its first box has the
# focus.
within 10 focused_window || fail "the window has not the focus at start"
desktop_py focused "Ord 1" 10 || fail "the first box has not the focus at start"

# 1. Whole on the screen, inside the work area, under no panel. The window's inside, where
# its controls are, is what AT-SPI sizes; the rest of the frame is the title bar and border.
read -r fx fy fw fh ax ay aw ah client _ < <(geometry)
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
mapfile -t panel_rects < <(panels)
mapfile -t panel_labels < <(panel_names)
[ ${#panel_rects[@]} -gt 0 ] || fail "the compositor shows no panel"
panel_figures=""
for i in "${!panel_rects[@]}"; do
    read -r px py pw ph <<<"${panel_rects[$i]}"
    panel_figures+="${panel_figures:+; }${panel_labels[$i]:-panel} ${pw}×$ph at $px,$py"
done
{
    echo "desktop: $name, 1024×768"
    echo "panels: $panel_figures"
    echo "work area: ${aw}×$ah at $ax,$ay"
    echo "window: ${cw}×$ch, frame $frame_text, title bar $title ($(title_bar_drawer); border $border)"
    [ "$desktop" != gnome ] ||
        echo "overview at log-in: $gnome_opened_in_overview; closed by the shell before the program started"
} >"$figures"
sed "s/^/$name: /" "$figures"
inside "$fx" "$fy" "$fw" "$fh" 0 0 1024 768 || fail "the frame $frame_text is not whole on the screen"
inside "$fx" "$fy" "$fw" "$fh" "$ax" "$ay" "$aw" "$ah" ||
    fail "the frame $frame_text is not inside the work area ${aw}×$ah at $ax,$ay"
for panel in "${panel_rects[@]}"; do
    # shellcheck disable=SC2086 # four numbers
    ! overlaps "$fx" "$fy" "$fw" "$fh" $panel || fail "the frame $frame_text is under the panel at $panel"
done

# 4. The compositor knows the program: its desktop entry by the window's app id; GNOME's top
# bar and dash, and Plasma's task manager, show it.
knows_the_app "$figures"

# A click, as a mouse's: the compositor's own pointer, at the middle of the control that AT-SPI
# names, from the window's inside.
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

# 3. A maximise is refused without harm: the compositor's own (its window menu's and its
# shortcut's), then a double click on the title bar; the frame keeps its size, stays whole in
# the work area, and the window still takes a click.
count_maximises
maximise_left_alone() { # HOW
    settle
    local fx2 fy2 fw2 fh2 maximized2
    read -r fx2 fy2 fw2 fh2 _ _ _ _ _ maximized2 < <(geometry)
    [ "$fw2×$fh2" = "$fw×$fh" ] || fail "$1: the frame went from $fw×$fh to $fw2×$fh2"
    inside "$fx2" "$fy2" "$fw2" "$fh2" "$ax" "$ay" "$aw" "$ah" ||
        fail "$1: the frame left the work area: $fw2×$fh2 at $fx2,$fy2"
    kill -0 "$program_pid" 2>/dev/null || fail "$1: the program ended"
    echo "$1: frame ${fw2}×$fh2 at $fx2,$fy2, maximised now: $maximized2, $(maximised_so_far)" >>"$figures"
}
maximise
maximise_left_alone "maximised by the $([ "$desktop" = gnome ] && echo shell || echo compositor)"
read -r fx fy _ _ < <(geometry)
pointer $((fx + fw / 2)) $((fy + title / 2)) 2
maximise_left_alone "title bar double-clicked"
if [ "$desktop" = gnome ]; then
        # maximise button, where Qt's title bar (its Bradient decoration) draws it: the second of
    # its 18 px buttons from the right border, 5 px apart, in the middle of the bar. (Qt 6.8,
    # on Debian 13, draws its Adwaita decoration on GNOME instead, which takes its buttons from
    # the desktop portal's settings; with no portal in this session it draws none, and the
    # click falls on the bare bar.) KWin draws a window that may not be maximised no such
    # button.
    pointer $((fx + fw - border - 2 * 18 - 2 * 5 + 9)) $((fy + title / 2)) 1
    maximise_left_alone "Qt's maximise button clicked"
fi
click_control "Svar 2"
within 5 hidden "Ord 2" || fail "after the maximise, a click into answer box 2 left word 2 visible"

no_screenshot=$(no_screenshot)
if [ -z "$no_screenshot" ]; then
    screenshot "$out/$name.png" || fail "no screenshot"
else
    echo "screenshot: none; $no_screenshot" >>"$figures"
    echo "$name: no screenshot: $no_screenshot"
fi
click_control "Avsluta"
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
within 10 ended || fail "the program did not end on Avsluta"
wait "$program_pid" || fail "the program ended with status $?"
echo "1 passed, 0 failed"
