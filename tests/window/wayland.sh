#!/usr/bin/env bash
# Runs the Wayland window suite (tst_wayland) on Qt's Wayland platform under a headless
# compositor of its own, weston (with its panel) or sway: at the layout's own size on
# 1024 × 768, at Qt's 150 % on 1000 × 740 and at the output's 200 % on 1024 × 768, where the
# window must be scaled down to fit. As root, the compositor and the suite run as nobody: sway
# refuses to run as root.
#
# usage: wayland.sh weston|sway TST_WAYLAND
set -euo pipefail
compositor=$1 suite=$2

skip() { echo "SKIP: $*"; exit 77; }
command -v "$compositor" >/dev/null || skip "no $compositor (package $compositor)"
compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null ||
    skip "no Qt Wayland platform (package qt6-wayland)"

work=$(mktemp -d /tmp/stavlunda-wayland.XXXXXX)
compositor_pid=
cleanup() {
    [ -z "$compositor_pid" ] || kill "$compositor_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"
# The suite from a folder the compositor's user may read: the build tree may be private.
install -m 0755 "$suite" "$work/tst_wayland"
as=()
if [ "$(id -u)" = 0 ]; then
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    owner=nobody:nogroup
else
    owner=$(id -u):$(id -g)
fi
mkdir -m 0700 "$work/home"
chown "$owner" "$work/home"

# Settings that would change the platform, the look or the scale, and another session's.
clean=(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORMTHEME
    -u QT_STYLE_OVERRIDE -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS -u QT_FONT_DPI
    -u QT_ENABLE_HIGHDPI_SCALING -u QT_AUTO_SCREEN_SCALE_FACTOR -u QT_WAYLAND_DECORATION
    -u QT_WAYLAND_DISABLE_WINDOWDECORATION -u XDG_CURRENT_DESKTOP -u XDG_SESSION_TYPE
    -u LD_PRELOAD HOME="$work/home" TMPDIR="$work/home")

start_compositor() { # width height output-scale; sets WAYLAND_DISPLAY's socket name in $socket
    local width=$1 height=$2 output_scale=$3 runtime=$work/runtime-$1x$2-$3
    mkdir -m 0700 "$runtime"
    chown "$owner" "$runtime"
    case $compositor in
    weston) # its size in its own (logical) pixels
        "${clean[@]}" XDG_RUNTIME_DIR="$runtime" "${as[@]}" weston --backend=headless-backend.so \
            --width=$((width / output_scale)) --height=$((height / output_scale)) \
            --scale="$output_scale" --socket=stavlunda --idle-time=0 \
            >"$work/$compositor-$width.log" 2>&1 &
        ;;
    sway)
        printf 'output HEADLESS-1 mode %dx%d scale %d\n' "$width" "$height" "$output_scale" \
            >"$work/sway-$width.conf"
        "${clean[@]}" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
            WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway --config "$work/sway-$width.conf" \
            >"$work/$compositor-$width.log" 2>&1 &
        ;;
    esac
    compositor_pid=$!
    socket=
    for _ in $(seq 100); do
        socket=$(cd "$runtime" && find . -maxdepth 1 -type s -name 'stavlunda' -o -type s -name 'wayland-*' |
            head -n1 | cut -c3-)
        [ -n "$socket" ] && break
        sleep 0.1
    done
    if [ -z "$socket" ]; then
        cat "$work/$compositor-$width.log" >&2
        echo "FAIL: $compositor did not start" >&2
        exit 1
    fi
    runtime_dir=$runtime
}

# Under LeakSanitizer: libwayland-client and the EGL driver that Qt's Wayland platform loads
# keep allocations until exit, some in a driver unloaded by then, which no suppression can
# name. The window's own code is checked for leaks by the offscreen suites.
leaks=()
[ -z "${LSAN_OPTIONS:-}" ] || leaks=(LSAN_OPTIONS="$LSAN_OPTIONS:detect_leaks=0")

status=0
# The output's own scale (the compositor's), and Qt's on top of it.
for run in "1024 768 1 1" "1000 740 1 1.5" "1024 768 2 1"; do
    read -r width height output_scale scale <<<"$run"
    start_compositor "$width" "$height" "$output_scale"
    echo "$compositor, $width × $height at $output_scale, Qt's scale $scale:"
    # sway answers the suite about the window it frames (swaymsg) on this socket.
    ipc=()
    if [ "$compositor" = sway ]; then
        ipc=(SWAYSOCK="$(find "$runtime_dir" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n1)")
    fi
    "${clean[@]}" XDG_RUNTIME_DIR="$runtime_dir" WAYLAND_DISPLAY="$socket" "${ipc[@]}" \
        QT_QPA_PLATFORM=wayland QT_SCALE_FACTOR="$scale" "${leaks[@]}" "${as[@]}" "$work/tst_wayland" ||
        status=1
    kill "$compositor_pid" 2>/dev/null || true
    wait "$compositor_pid" 2>/dev/null || true
    compositor_pid=
done
exit "$status"
