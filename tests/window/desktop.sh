#!/usr/bin/env bash
# The real program under a desktop that schools run, with that desktop's own window manager and
# panel on an X server of 1024 × 768: Xfce (xfwm4, xfce4-panel), MATE (marco, mate-panel),
# LXQt (openbox, lxqt-panel), KDE Plasma (kwin_x11, plasmashell) or GNOME (gnome-shell on
# X11). The window must get the focus as it opens, lie whole on the screen inside the work area
# that the panels leave and under none of them, hide a word at the first click into its answer
# box, stay as it is when a maximise is asked for (as a task list's menu and a double click on
# the title bar ask), and be known to the task bar: its name, its icon and the class that
# matches it to the desktop entry, and a task button of that name where the panel shows its
# task list to a screen reader. The desktop's figures (panels, work area, the window's frame
# and title bar) are printed and left in OUT_DIR with a screenshot.
#
# The desktop runs as it would for a pupil, in a home of its own (HOME and the XDG folders),
# with the program's desktop entry and icons installed there as the package installs them.
#
# usage: desktop.sh xfce|mate|lxqt|kde|gnome PROGRAM FIXTURE_DIR PACKAGING_DIR OUT_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common/xsession.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
desktop=$1 program=$2 fixtures=$3 packaging=$4 out=$5

skip() {
    echo "SKIP: $*"
    exit 77
}
needs() { # COMMAND PACKAGE
    command -v "$1" >/dev/null || skip "the $desktop session needs $2 (no $1)"
}
case $desktop in
xfce) needs xfwm4 xfwm4 && needs xfce4-panel xfce4-panel ;;
mate) needs marco marco && needs mate-panel mate-panel ;;
lxqt) needs openbox openbox && needs lxqt-panel lxqt-panel ;;
kde)
    needs kwin_x11 kwin-x11 && needs plasmashell plasma-workspace
    # The desktop's own layout, with its panel and task manager.
    [ -d /usr/share/plasma/shells/org.kde.plasma.desktop ] ||
        skip "the kde session needs plasma-desktop (no Plasma desktop shell)"
    ;;
gnome) needs gnome-shell gnome-shell ;;
*)
    echo "unknown desktop '$desktop'" >&2
    exit 2
    ;;
esac
needs wmctrl wmctrl

# A home of the session's own. LXQt's default settings (its panel's among them) are in
# /usr/share/lxqt, as its session finds them.
source "$here/desktop_helpers.sh"
desktop_own_home
[ "$desktop" != lxqt ] || export XDG_CONFIG_DIRS=/etc/xdg:/usr/share
xsession_enter "$@"

work=$HOME/run
mkdir -p "$work" "$out"
figures=$out/$desktop.txt
rm -f "$figures" "$out/$desktop.png"
fail() {
    echo "FAIL: $desktop: $*" >&2
    import -window root "$out/$desktop.png" 2>/dev/null || true
    show_logs
    exit 1
}

# The program as the package installs it: its desktop entry (with Exec at this build) and its
# icons in the user's data folder, which every desktop reads first.
cp "$program" "$work/stavlunda"
cp "$fixtures/Ord.txt" "$work/Ord.txt"
entry=$packaging/se.stavlunda.Stavlunda.desktop
mkdir -p "$XDG_DATA_HOME/applications"
sed "s|^Exec=.*|Exec=$work/stavlunda|" "$entry" >"$XDG_DATA_HOME/applications/se.stavlunda.Stavlunda.desktop"
for icon in "$packaging"/icons/se.stavlunda.Stavlunda-*.png; do
    size=${icon##*-}
    size=${size%.png}
    mkdir -p "$XDG_DATA_HOME/icons/hicolor/${size}x$size/apps"
    cp "$icon" "$XDG_DATA_HOME/icons/hicolor/${size}x$size/apps/se.stavlunda.Stavlunda.png"
done
mkdir -p "$XDG_DATA_HOME/icons/hicolor/scalable/apps"
cp "$packaging/icons/se.stavlunda.Stavlunda.svg" "$XDG_DATA_HOME/icons/hicolor/scalable/apps/"
startup_class=$(sed -n 's/^StartupWMClass=//p' "$entry")

xsession_start "$work"
export XDG_SESSION_TYPE=x11

# --- the desktop ---------------------------------------------------------------------------

wm_runs() { wmctrl -m >/dev/null 2>&1; }
root_numbers() { # PROPERTY: its numbers, one a line
    xprop -root -notype "$1" 2>/dev/null | sed -n 's/^[^=]*= *//p' | tr -d ' ' | tr ',' '\n'
}
# The work area of the current desktop: X Y W H.
work_area() {
    local current
    current=$(root_numbers _NET_CURRENT_DESKTOP | head -n1)
    root_numbers _NET_WORKAREA | sed -n "$((${current:-0} * 4 + 1)),$((${current:-0} * 4 + 4))p" |
        paste -sd ' '
}
panels_reserve() { [ -n "$(work_area)" ] && [ "$(work_area)" != "0 0 1024 768" ]; }

# GNOME Shell tells about its windows, its top bar and its dash only to its Eval call, which it
# answers in unsafe mode alone, as Looking Glass can set it: a small extension of the suite's
# sets it as the shell loads it. Shared with desktop_wayland.sh.
source "$here/desktop_gnome.sh"

case $desktop in
xfce) export XDG_CURRENT_DESKTOP=XFCE ;;
mate) export XDG_CURRENT_DESKTOP=MATE ;;
lxqt) export XDG_CURRENT_DESKTOP=LXQt ;;
kde) export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 ;;
gnome) export XDG_CURRENT_DESKTOP=GNOME ;;
esac
# What a session's start hands its bus, for the services it starts: MATE's applets, each a
# program of its own, need the display, and so does the accessibility bus, which then names
# itself on the display (AT_SPI_BUS), where Qt 5's programs (lxqt-panel, plasmashell) look
# for it: without it they do not reach it.
dbus-update-activation-environment DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_CONFIG_DIRS \
    XDG_DATA_DIRS XDG_RUNTIME_DIR ||
    fail "the session bus refused the session's environment"
xsession_accessibility
case $desktop in
xfce)
    # The panel's default layout, as a new user's first start takes it (the panel asks in a
    # dialog otherwise): a top panel with the task list, and a launcher dock at the bottom.
    mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
    cp /etc/xdg/xfce4/panel/default.xml "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"
    xfwm4 >"$work/wm.log" 2>&1 &
    within 30 wm_runs || fail "xfwm4 did not start"
    xfce4-panel >"$work/panel.log" 2>&1 &
    ;;
mate)
    marco >"$work/wm.log" 2>&1 &
    within 30 wm_runs || fail "marco did not start"
    mate-panel >"$work/panel.log" 2>&1 &
    ;;
lxqt)
    openbox >"$work/wm.log" 2>&1 &
    within 30 wm_runs || fail "openbox did not start"
    lxqt-panel >"$work/panel.log" 2>&1 &
    ;;
kde)
    kwin_x11 >"$work/wm.log" 2>&1 &
    within 60 wm_runs || fail "kwin_x11 did not start"
    plasmashell >"$work/panel.log" 2>&1 &
    ;;
gnome)
    gnome_system_bus "$work"
    gnome_prepare
    gnome-shell --x11 --replace >"$work/wm.log" 2>&1 &
    ;;
esac
within 90 panels_reserve || fail "the panel reserved no room: work area $(work_area)"
[ "$desktop" != gnome ] || gnome_close_overview xdotool key Escape

# --- the program ---------------------------------------------------------------------------

"$work/stavlunda" >"$work/program.log" 2>&1 &
program_pid=$!
atspi wait 30 || fail "no window appeared"
# The accessibility bus can know the window before the window manager has mapped it (MATE's
# marco, under AddressSanitizer, a moment later).
# The program's own window, by its process as well as its title: GNOME 48's frames on X11 are
# windows of another process (mutter-x11-frames) that bear the title of the window they frame.
program_x_window() {
    xdotool search --all --onlyvisible --pid "$program_pid" --name '^Stavlunda$' 2>/dev/null | head -n1
}
x_window_shown() { [ -n "$(program_x_window)" ]; }
within 30 x_window_shown || fail "no X window"
window=$(program_x_window)
window_hex=$(printf '0x%x' "$window")

# The client's place and size, and the frame's extents: X Y W H and LEFT RIGHT TOP BOTTOM.
client_geometry() {
    xwininfo -id "$window" |
        awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
             /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
frame_extents() {
    xprop -id "$window" -notype _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/^[^=]*= *//p' | tr -d ','
}
framed() { [ -n "$(frame_extents)" ]; }
# The window manager places and frames the window after it maps: until its frame has stayed
# where it is for a second.
settle() {
    local last="" now stable=0
    for _ in $(seq 50); do
        now="$(client_geometry) $(frame_extents)"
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
within 30 framed || fail "the window manager gave the window no frame extents"
settle

# 5. The focus at start: the window is the active one, and its first box has the focus.
active_window() { xprop -root -notype _NET_ACTIVE_WINDOW | sed -n 's/^[^#]*# *\([0-9a-fx]*\).*/\1/p'; }
is_active() { [ "$(active_window)" = "$window_hex" ]; }
within 10 is_active ||
    fail "the window $window_hex is not active at start: $(active_window) is"
desktop_py focused "Ord 1" 10 || fail "the first box has not the focus at start"

# 1. Whole on the screen, inside the work area, under no panel.
read -r cx cy cw ch < <(client_geometry)
read -r left right top bottom < <(frame_extents)
fx=$((cx - left)) fy=$((cy - top)) fw=$((cw + left + right)) fh=$((ch + top + bottom))
read -r ax ay aw ah < <(work_area)
inside() { # X Y W H within AX AY AW AH
    [ "$1" -ge "$5" ] && [ "$2" -ge "$6" ] && [ $(($1 + $3)) -le $(($5 + $7)) ] &&
        [ $(($2 + $4)) -le $(($6 + $8)) ]
}
overlaps() { # X Y W H and AX AY AW AH share a pixel
    [ "$1" -lt $(($5 + $7)) ] && [ "$5" -lt $(($1 + $3)) ] && [ "$2" -lt $(($6 + $8)) ] &&
        [ "$6" -lt $(($2 + $4)) ]
}
# The panels: the mapped dock windows, among the window manager's clients and the root's
# children (GNOME's top bar is the compositor's own drawing, and reserves its room through it).
panels=() panel_figures=()
for id in $( (xprop -root -notype _NET_CLIENT_LIST | sed -n 's/^[^#]*# *//p' | tr ',' '\n'
    xwininfo -root -children | awk '/^ +0x/ {print $1}') | tr -d ' ' | sort -u); do
    xprop -id "$id" -notype _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DOCK ||
        continue
    info=$(xwininfo -id "$id")
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    geometry=$(awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}' <<<"$info")
    read -r px py pw ph <<<"$geometry"
    # xfce4-panel keeps a window of 3 × 3 off the screen.
    overlaps "$px" "$py" "$pw" "$ph" 0 0 1024 768 || continue
    strut=$(xprop -id "$id" -notype _NET_WM_STRUT_PARTIAL 2>/dev/null | sed -n 's/^[^=]*= *//p' |
        awk -F', *' '{s=""; if ($1) s=s" left "$1; if ($2) s=s" right "$2;
                      if ($3) s=s" top "$3; if ($4) s=s" bottom "$4; print s}')
    panels+=("$geometry")
    panel_figures+=("${pw}×$ph at $px,$py${strut:+ (reserves$strut)}")
done
[ "$desktop" = gnome ] || [ ${#panels[@]} -gt 0 ] || fail "no panel is mapped"
if [ "$desktop" = gnome ]; then
    panel_figures+=("top bar $(gnome_eval 'Main.panel.width + "×" + Main.panel.height')")
fi
frame_text="${fw}×$fh at $fx,$fy"
{
    echo "desktop: $desktop on X11, 1024×768"
    printf 'panels: %s' "${panel_figures[0]}"
    for panel in "${panel_figures[@]:1}"; do printf '; %s' "$panel"; done
    echo
    echo "work area: ${aw}×$ah at $ax,$ay"
    echo "window: ${cw}×$ch, frame $frame_text, title bar $top (frame left $left right $right top $top bottom $bottom)"
    [ "$desktop" != gnome ] ||
        echo "overview at log-in: $gnome_opened_in_overview; closed with Escape before the program started"
} >"$figures"
sed "s/^/$desktop: /" "$figures"
inside "$fx" "$fy" "$fw" "$fh" 0 0 1024 768 || fail "the frame $frame_text is not whole on the screen"
inside "$fx" "$fy" "$fw" "$fh" "$ax" "$ay" "$aw" "$ah" ||
    fail "the frame $frame_text is not inside the work area ${aw}×$ah at $ax,$ay"
for panel in "${panels[@]}"; do
    # shellcheck disable=SC2086 # four numbers
    ! overlaps "$fx" "$fy" "$fw" "$fh" $panel || fail "the frame $frame_text is under the panel at $panel"
done

# 4. The task bar knows the window: its name, its icon, the class that matches it to the
# desktop entry, and (where the panel's task list is accessible) a task button of that name.
name=$(xprop -id "$window" -notype _NET_WM_NAME | sed -n 's/^[^=]*= *//p')
[ "$name" = '"Stavlunda"' ] || fail "the window's _NET_WM_NAME is $name"
[ "$(xprop -id "$window" -notype WM_CLASS)" = "WM_CLASS = \"stavlunda\", \"$startup_class\"" ] ||
    fail "the class $(xprop -id "$window" WM_CLASS) does not match the entry's StartupWMClass $startup_class"
# The icon: width and height, then that many pixels, for each size; some of them not clear.
read -r icon_sizes icon_opaque < <(xprop -id "$window" -notype 32c _NET_WM_ICON |
    sed -n 's/^[^=]*= *//p' | tr -d ' ' | tr ',' '\n' | awk '
        BEGIN {sizes = ""; opaque = 0; n = 0; ok = 1}
        {v[n++] = $1}
        END {
            i = 0
            while (i < n) {
                w = v[i]; h = v[i + 1]
                if (w <= 0 || h <= 0 || i + 2 + w * h > n) {ok = 0; break}
                sizes = sizes (sizes == "" ? "" : ",") w "x" h
                for (p = i + 2; p < i + 2 + w * h; p++) if (v[p] >= 2^24) opaque++
                i += 2 + w * h
            }
            if (!ok || sizes == "") print "none", 0; else print sizes, opaque
        }')
{ [ "$icon_sizes" != none ] && [ "$icon_opaque" -gt 0 ]; } ||
    fail "the window has no icon for the task bar (_NET_WM_ICON: $icon_sizes)"
if [ "$desktop" = gnome ]; then
    gnome_knows_the_app "$figures"
else
    task=$(desktop_py task "$program_pid" Stavlunda 30) ||
        fail "the panel's task list shows no button named Stavlunda"
    echo "task button: $task" >>"$figures"
fi
echo "icon: $icon_sizes" >>"$figures"

# 2. The first click into an answer box hides its word.
atspi showing "Ord 1" || fail "word 1 is not shown at start"
click "Svar 1"
! atspi showing "Ord 1" || fail "the first click into answer box 1 left word 1 visible"

# 3. A maximise is refused without harm: asked for as a task list's menu asks (the EWMH
# request), then by a double click on the title bar; the window keeps its size, stays whole in
# the work area and still takes a click.
maximise_left_alone() { # HOW
    settle
    local state
    read -r cx2 cy2 cw2 ch2 < <(client_geometry)
    read -r left2 right2 top2 bottom2 < <(frame_extents)
    state=$(xprop -id "$window" -notype _NET_WM_STATE | sed -n 's/^[^=]*= *//p')
    [ "$cw2×$ch2" = "$cw×$ch" ] || fail "$1: the window went from $cw×$ch to $cw2×$ch2 ($state)"
    inside $((cx2 - left2)) $((cy2 - top2)) $((cw2 + left2 + right2)) $((ch2 + top2 + bottom2)) \
        "$ax" "$ay" "$aw" "$ah" ||
        fail "$1: the frame left the work area: $((cw2 + left2 + right2))×$((ch2 + top2 + bottom2)) at $((cx2 - left2)),$((cy2 - top2))"
    kill -0 "$program_pid" 2>/dev/null || fail "$1: the program ended"
    echo "$1: ${cw2}×$ch2 at $cx2,$cy2, state: ${state:-none}" >>"$figures"
}
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
maximise_left_alone "maximise asked"
# The middle of the title bar, which the frame's top extent spans.
read -r cx cy cw ch < <(client_geometry)
xdotool mousemove --sync $((cx + cw / 2)) $((cy - top / 2)) click --repeat 2 --delay 80 1
maximise_left_alone "title bar double-clicked"
click "Svar 2"
! atspi showing "Ord 2" || fail "after the maximise, a click into answer box 2 left word 2 visible"

import -window root "$out/$desktop.png" || fail "no screenshot"
click "Avsluta"
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
within 10 ended || fail "the program did not end on Avsluta"
wait "$program_pid" || fail "the program ended with status $?"
echo "1 passed, 0 failed"
