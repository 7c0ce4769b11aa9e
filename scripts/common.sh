# Shared by scripts/run and scripts/test: installs Debian packages and builds a preset.
# shellcheck shell=bash

STAVLUNDA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The Debian packages each command needs, one list each, with no version in a name where
# Debian has an unversioned one, so that the same lists serve Debian 12 and Debian 13.
# Building: CMake with Ninja, the C++ compiler, Qt's widgets with their headers.
STAVLUNDA_BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev)
# Running: Qt's X11 and Wayland platform plugins, Qt's own Swedish texts, and Liberation Sans,
# which stands in for the window's "MS Sans Serif".
STAVLUNDA_RUNTIME_PACKAGES=(qt6-qpa-plugins qt6-wayland qt6-translations-l10n fonts-liberation)
# Testing, beyond building and running:
# - xvfb, xauth: a real X server for the tests that start the program itself;
# - dbus-daemon, dbus-bin: each such test's own session bus (dbus-run-session, dbus-send);
# - at-spi2-core, python3-pyatspi: the accessibility bus, through which the tests find the
#   controls by their names and read them as a screen reader would;
# - xdotool, x11-xkb-utils, x11-utils, imagemagick: real input, a Swedish keymap, the
#   window's properties (xprop) and screenshots;
# - clang, libclang-rt-dev: the fuzz target, with clang's sanitizer and libFuzzer runtimes;
# - clang-format: the formatting check;
# - qt6-base-private-dev: the accessibility test switches Qt's accessibility on offscreen, as
#   a running screen reader would, which only Qt's private API can do;
# - adwaita-qt6, qt6ct: the Adwaita styles, whose wider frames the style test measures, and
#   qt6ct's style, a proxy over the style its settings name, as many desktops have it;
# - desktop-file-utils, appstream, man-db: validating the desktop entry, the metainfo and the
#   manual page;
# - build-essential, dpkg-dev, debhelper: building the Debian package with dpkg-buildpackage
#   (the rest of debian/control's Build-Depends are in the lists above);
# - orca, speech-dispatcher: the screen reader itself, reading a practice round aloud into a
#   file (tests/e2e/orca_speech.sh);
# - weston, sway: two Wayland compositors, headless, for the window on Wayland
#   (tests/window/wayland.sh): weston, where Qt draws the title bar, and sway, which draws its
#   own;
# - lintian, blhc, devscripts: checking it (lintian; blhc reads the build log for the
#   hardening flags; devscripts has hardening-check, and deb-reversion, which makes the newer
#   build that the packaging test upgrades to);
# - adduser, bindfs, fuse3: installing it, and the school's share that refuses chown and chmod
#   as sshfs does, which the packaging test mounts at the list's folder;
# - apt-utils, gpg: the school's own package repository (packaging/school-repository.sh:
#   apt-ftparchive lists and signs it), which the packaging test installs and upgrades from;
# - libwayland-dev, libwayland-bin, plasma-wayland-protocols: the desktop suite's mouse and
#   keyboard on KDE Plasma's Wayland session (tests/window/fake_input.cpp), a Wayland client
#   whose protocol code wayland-scanner makes from KWin's fake-input.xml; built with the suites,
#   so that the desktops, when installed later, find it made.
STAVLUNDA_TEST_PACKAGES=(xvfb xauth dbus-daemon dbus-bin at-spi2-core python3-pyatspi xdotool
    x11-xkb-utils x11-utils imagemagick clang libclang-rt-dev clang-format qt6-base-private-dev
    adwaita-qt6 qt6ct desktop-file-utils appstream man-db build-essential dpkg-dev debhelper lintian
    blhc devscripts adduser bindfs fuse3 orca speech-dispatcher weston sway apt-utils gpg
    libwayland-dev libwayland-bin plasma-wayland-protocols)

# The network-share suites (tests/netshare/) also need servers: an SSH server for sshfs,
# Samba for smbnetfs, and an NFS server with rpcbind inside user-mode Linux. The suites start
# their own on 127.0.0.1 only, but Debian's packages would also start (and, under systemd,
# enable) system-wide services, so scripts/test installs them only when asked to with
# STAVLUNDA_TEST_SHARES=1, as CI does, and keeps their services from starting; without them the
# suites report themselves skipped, with the package they miss.
# fuse3 (fusermount3), openssh-server and -client with sshfs, samba with smbnetfs;
# user-mode-linux, nfs-kernel-server, nfs-common and rpcbind for NFS inside it, kmod (modprobe
# there), e2fsprogs (the export's ext4 image), iproute2 (its loopback); procps (pgrep) and
# python3 (a free port for sshd) for the scripts. The power-cut suite (tests/powercut/) runs in
# the same user-mode Linux: dmsetup for its log-writes devices, and the file systems' own tools
# (xfsprogs, btrfs-progs, dosfstools; e2fsprogs above).
# The school's recipe (tests/packaging/school_recipe.sh) needs the same sshd, ssh-copy-id, sftp
# and sshfs, chattr from e2fsprogs for the computers' mount point, and iproute2 for its network.
STAVLUNDA_SHARE_TEST_PACKAGES=(fuse3 openssh-server openssh-client sshfs samba samba-common-bin
    smbnetfs user-mode-linux nfs-kernel-server nfs-common rpcbind kmod e2fsprogs iproute2 procps
    python3 dmsetup xfsprogs btrfs-progs dosfstools)

# Debian's own checks of the package (tests/packaging/debian_checks.sh), which scripts/test runs
# and scripts/bench does not need: piuparts and autopkgtest, debootstrap for the minimal system
# both start from, and the archive's keyring, against which debootstrap checks what it fetches.
STAVLUNDA_DEBIAN_CHECK_PACKAGES=(piuparts autopkgtest debootstrap debian-archive-keyring)

# The desktop suites (tests/window/desktop.sh, desktop_wayland.sh) run the program under the
# desktops that schools run, each with its own window manager and panel, at their Debian
# versions; they are large (about 1.2 GB in all), so scripts/test installs them only when asked
# to, with STAVLUNDA_TEST_DESKTOPS=1, as CI does, and keeps the services they bring (a system
# bus, accounts and power daemons) from starting; without them the suites report themselves
# skipped. Without recommends, each desktop brings only what its window manager and panel need:
# - wmctrl: the maximise that a task list's window menu asks for;
# - xfwm4, xfce4-panel: Xfce;
# - marco, mate-panel, mate-settings-daemon-common: MATE (the settings daemon's schemas, which
#   the panel's clock reads);
# - openbox, lxqt-panel: LXQt (its window manager is Openbox);
# - kwin-x11, plasma-workspace, plasma-desktop: KDE Plasma on X11 (plasma-desktop holds the
#   desktop's layout, with its panel and task manager);
# - gnome-shell, xwayland: GNOME on X11, and on Wayland headless (where the shell starts
#   Xwayland for the X11 programs, as a session does);
# - kwin-wayland, qtwayland5: KDE Plasma on Wayland (where the machine refuses kwin_wayland's
#   file capability, the suite runs a copy without it), its panel from plasma-workspace as on
#   X11; Debian 12's panel is a Qt 5 program, which needs Qt 5's Wayland platform there.
STAVLUNDA_DESKTOP_TEST_PACKAGES=(wmctrl xfwm4 xfce4-panel marco mate-panel
    mate-settings-daemon-common openbox lxqt-panel kwin-x11 plasma-workspace plasma-desktop
    gnome-shell xwayland kwin-wayland qtwayland5)

# Installs those of the given packages that are not installed yet: as root through apt-get,
# otherwise through sudo. Does nothing when all are present.
install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    # No debconf question may stop the install. sudo's env_reset would drop the variable from
    # the environment, so it is given to sudo itself.
    local as_root=(env DEBIAN_FRONTEND=noninteractive)
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Stavlunda needs these Debian packages: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
            exit 1
        fi
        as_root=(sudo DEBIAN_FRONTEND=noninteractive)
    fi
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq || { echo "apt-get update failed" >&2; exit 1; }
    "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
        { echo "installing ${missing[*]} failed" >&2; exit 1; }
}

# Configures (once) and builds the given preset incrementally. With "quiet", it prints only
# what the compiler says (its warnings and errors; Ninja's progress is left out), and the
# configure step's output only when that fails.
build_preset() {
    local preset=$1 quiet=${2:-}
    cd "$STAVLUNDA_ROOT" || exit 1
    if [ ! -f "build/$preset/build.ninja" ]; then
        if [ -z "$quiet" ]; then
            cmake --preset "$preset" || { echo "configuring the $preset build failed" >&2; exit 1; }
        else
            local log
            log=$(mktemp)
            if ! cmake --preset "$preset" >"$log" 2>&1; then
                cat "$log" >&2
                rm -f "$log"
                echo "configuring the $preset build failed" >&2
                exit 1
            fi
            rm -f "$log"
        fi
    fi
    local native=()
    [ -z "$quiet" ] || native=(-- --quiet)
    cmake --build --preset "$preset" "${native[@]}" ||
        { echo "building the $preset build failed (the compiler's messages are above)" >&2; exit 1; }
}

# Installs packages as install_packages does, with a policy that keeps their services from
# being started while they are installed (invoke-rc.d and deb-systemd-invoke honour it).
install_packages_without_services() {
    local policy=/usr/sbin/policy-rc.d added=""
    if [ "$(id -u)" -eq 0 ] && [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# Stavlunda tests: start no service while installing.\nexit 101\n' >"$policy"
        chmod 755 "$policy"
        added=1
    fi
    local status=0
    install_packages "$@" || status=$?
    [ -z "$added" ] || rm -f "$policy"
    return "$status"
}
