#!/usr/bin/env bash
# Builds the Debian package, checks what it holds, runs lintian, then installs it on a
# throwaway copy of this system (a mount namespace whose /usr, /etc, /var and /home are
# overlays that vanish afterwards) and uses it as a teacher and as a pupil would: the teacher
# saves the shared list, the pupil is told it cannot be saved. Upgrade and purge follow.
#
# usage: deb_package.sh SOURCE_DIR WORK_DIR SCREENSHOT
# Needs root (dpkg, mount namespaces); exits 77 (skipped) without it.
set -euo pipefail
common=$(cd "$(dirname "${BASH_SOURCE[0]}")/../common" && pwd)
source "$common/xsession.sh"
xsession_enter "$@"
source_dir=$1 work=$2 screenshot=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "SKIP: installing the package on a throwaway system needs root and mount namespaces"
    exit 77
fi

# 1. Build it.
rm -rf "$work" && mkdir -p "$work"
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DSTAVLUNDA_SHARED_LIST_DIR=/var/lib/stavlunda \
    -DSTAVLUNDA_BUILD_TESTS=OFF -DSTAVLUNDA_BUILD_BENCHMARKS=OFF \
    -DSTAVLUNDA_WARNINGS_AS_ERRORS=ON >"$work/configure.log"
cmake --build "$work/build" >"$work/build.log"
(cd "$work/build" && cpack -G DEB >"$work/cpack.log")
deb=$(ls "$work"/build/stavlunda_*.deb)

# 2. What it holds.
dpkg-deb -c "$deb" | awk '{ print $1 " " $6 ($7 == "->" ? " -> " $8 : "") }' | sort -k2 \
    >"$work/contents"
for expected in \
    "-rwxr-xr-x ./usr/lib/stavlunda/stavlunda" \
    "lrwxrwxrwx ./usr/bin/stavlunda -> ../lib/stavlunda/stavlunda" \
    "lrwxrwxrwx ./usr/lib/stavlunda/Ord.txt -> /var/lib/stavlunda/Ord.txt" \
    "-rw-r--r-- ./usr/share/stavlunda/Ord.txt" \
    "-rw-r--r-- ./usr/share/applications/se.stavlunda.Stavlunda.desktop" \
    "-rw-r--r-- ./usr/share/metainfo/se.stavlunda.Stavlunda.metainfo.xml" \
    "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/se.stavlunda.Stavlunda.svg" \
    "-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/se.stavlunda.Stavlunda.png" \
    "-rw-r--r-- ./usr/share/man/man1/stavlunda.1.gz"; do
    grep -qxF -- "$expected" "$work/contents" || fail "the package lacks: $expected"
done
grep -q '^\./var' <(awk '{print $2}' "$work/contents") && fail "the package ships files in /var"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 fonts-liberation qt6-translations-l10n qt6-qpa-plugins adduser; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
cmp <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/stavlunda/Ord.txt) \
    "$source_dir/packaging/Ord.txt" || fail "the starter list differs"

# 3. lintian, where it runs.
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning --allow-root "$deb" || fail "lintian"
fi

# 4. A throwaway system.
mkdir -p "$work/overlay"
unshare --mount --propagation private bash -euo pipefail -s "$deb" "$work" "$screenshot" \
    "$common" <<'INSIDE'
deb=$1 work=$2 screenshot=$3
source "$4/xsession.sh"
fail() { echo "FAIL (installed): $*" >&2; exit 1; }
for dir in usr etc var home; do
    mkdir -p "$work/overlay/$dir/upper" "$work/overlay/$dir/work"
    mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$work/overlay/$dir/upper,workdir=$work/overlay/$dir/work" "/$dir"
done

dpkg -i "$deb" >"$work/dpkg-install.log" 2>&1 || { cat "$work/dpkg-install.log" >&2; fail "dpkg -i"; }
getent group stavlunda >/dev/null || fail "no group stavlunda"
[ "$(stat -c '%U:%G %a' /var/lib/stavlunda)" = "root:stavlunda 2775" ] ||
    fail "/var/lib/stavlunda is $(stat -c '%U:%G %a' /var/lib/stavlunda)"
cmp /var/lib/stavlunda/Ord.txt /usr/share/stavlunda/Ord.txt || fail "no starter list"
[ "$(readlink -f /usr/lib/stavlunda/Ord.txt)" = /var/lib/stavlunda/Ord.txt ] || fail "list link"

adduser --quiet --disabled-password --gecos "" larare >/dev/null
adduser --quiet --disabled-password --gecos "" elev >/dev/null
adduser --quiet larare stavlunda >/dev/null

xsession_start "$work"
xsession_accessibility

# Runs a command as the user, on the user's own session bus, as a desktop login would give.
as_user() {
    local user=$1
    shift
    setpriv --reuid="$user" --regid="$user" --init-groups env -i PATH="$PATH" HOME="/home/$user" \
        XDG_RUNTIME_DIR="/home/$user/runtime" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 DBUS_SESSION_BUS_ADDRESS="$bus" "$@"
}
# Starts the installed program as a user, then clicks "Spara ord".
start_and_save() {
    user=$1
    install -d -o "$user" -m 0700 "/home/$user/runtime"
    # Not --fork: that would leave the process group that ends with the test.
    bus="" && rm -f "$work/bus"
    as_user "$user" dbus-daemon --session --nofork --print-address=1 >"$work/bus" &
    eventually '[ -s "$work/bus" ]' || fail "no bus for $user"
    bus=$(head -n1 "$work/bus")
    as_user "$user" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null || fail "no AT-SPI bus for $user"
    as_user "$user" /usr/bin/stavlunda >"$work/$user.log" 2>&1 &
    app=$!
    XSESSION_AS=(as_user "$user")
    atspi wait 20 || fail "no window for $user"
    click "Spara ord"
}
# Ends the program that start_and_save started ($app is the shell that runs it as the user).
stop_program() {
    pkill -x -u "$user" stavlunda || true
    wait "$app" 2>/dev/null || true
}
windows() { xdotool search --onlyvisible --name '^Stavlunda$' 2>/dev/null | wc -l; }
# Waits up to ten seconds for a shell condition.
eventually() { for _ in $(seq 100); do eval "$1" && return 0; sleep 0.1; done; return 1; }

# A save replaces the file, so its owner becomes the user who saved it.
list_state() { stat -c '%U:%G %a %y' /var/lib/stavlunda/Ord.txt; }
start_and_save larare
eventually '[[ $(list_state) == "larare:stavlunda 664 "* ]]' ||
    fail "after the teacher's save: $(list_state)"
sleep 0.5
[ "$(windows)" -eq 1 ] || fail "the teacher's save reported a failure"
cmp /var/lib/stavlunda/Ord.txt /usr/share/stavlunda/Ord.txt || fail "the teacher's save changed words"
stop_program

saved=$(list_state)
start_and_save elev
eventually '[ "$(windows)" -eq 2 ]' ||
    fail "the pupil was not told that the list could not be saved ($(windows) windows): $(cat "$work/elev.log")"
import -window root -crop 662x544+0+0 "$screenshot" 2>/dev/null || true
[ "$(list_state)" = "$saved" ] || fail "the pupil's save touched the list: $(list_state)"
stop_program

# An upgrade keeps the saved list; a purge removes it.
printf '[Ord]\r\n1=egen\r\n' >/var/lib/stavlunda/Ord.txt
dpkg -i "$deb" >>"$work/dpkg-install.log" 2>&1 || fail "dpkg -i again"
[ "$(cat /var/lib/stavlunda/Ord.txt)" = "$(printf '[Ord]\r\n1=egen\r\n')" ] ||
    fail "the upgrade touched the saved list"
dpkg --purge stavlunda >"$work/dpkg-purge.log" 2>&1 || fail "dpkg --purge"
[ ! -e /var/lib/stavlunda ] || fail "purge left /var/lib/stavlunda"
[ ! -e /usr/lib/stavlunda ] || fail "purge left /usr/lib/stavlunda"
INSIDE
rm -rf "$work/overlay"
echo "1 passed, 0 failed"
