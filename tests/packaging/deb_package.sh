#!/usr/bin/env bash
# The Debian package, as a school's administrator meets it. Builds it with dpkg-buildpackage
# (build_deb.sh: two builds that must be the same bytes, lintian, hardening), or takes the
# packages that build_deb.sh left in STAVLUNDA_DEB_DIR (scripts/test builds them first), checks
# what it holds, then installs it on a throwaway copy of this system (a mount namespace whose
# /usr, /etc, /var and /home are overlays that vanish afterwards):
# 1. on local disk: a teacher saves the shared list, a pupil is told it cannot be saved; an
#    upgrade keeps a saved list, a purge keeps it too and removes only what the package made;
# 2. around the school's share at /var/lib/stavlunda, a FUSE mount that refuses chown and chmod
#    as sshfs does (bindfs --chown-deny --chmod-deny), with a group the school made beforehand
#    with a fixed gid: installing, upgrading, removing and purging never fail, never leave the
#    package half-configured and leave the server's files as they were.
#
# usage: deb_package.sh SOURCE_DIR WORK_DIR SCREENSHOT
# Needs root (dpkg, mount namespaces, FUSE); exits 77 (skipped) without it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
common=$(cd "$here/../common" && pwd)
source "$common/xsession.sh"
xsession_enter "$@"
source_dir=$1 work=$2 screenshot=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "SKIP: installing the package on a throwaway system needs root and mount namespaces"
    exit 77
fi
[ -e /dev/fuse ] || { echo "SKIP: no /dev/fuse for the share's stand-in (bindfs)"; exit 77; }

# 1. Build it, or take what scripts/test built.
rm -rf "$work" && mkdir -p "$work"
packages=${STAVLUNDA_DEB_DIR:-}
if [ -z "$packages" ]; then
    packages=$work/packages
    bash "$here/build_deb.sh" "$source_dir" "$packages"
fi
deb=$(ls "$packages"/stavlunda_*.deb) || fail "no package in $packages"
dbgsym=$(ls "$packages"/stavlunda-dbgsym_*.deb) || fail "no -dbgsym package in $packages"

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
    "-rw-r--r-- ./usr/share/man/man1/stavlunda.1.gz" \
    "-rw-r--r-- ./usr/share/doc/stavlunda/copyright" \
    "-rw-r--r-- ./usr/share/doc/stavlunda/school.md.gz"; do
    grep -qxF -- "$expected" "$work/contents" || fail "the package lacks: $expected"
done
grep -q '^\./var' <(awk '{print $2}' "$work/contents") && fail "the package ships files in /var"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 fonts-liberation qt6-translations-l10n qt6-qpa-plugins adduser; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
cmp <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/stavlunda/Ord.txt) \
    "$source_dir/packaging/Ord.txt" || fail "the starter list differs"
# The debug symbols are the program's, by its build id.
dpkg-deb -x "$deb" "$work/unpacked"
build_id=$(readelf -n "$work/unpacked/usr/lib/stavlunda/stavlunda" | sed -n 's/.*Build ID: //p')
dpkg-deb -c "$dbgsym" >"$work/dbgsym-contents"
grep -q "/usr/lib/debug/\.build-id/${build_id:0:2}/${build_id:2}\.debug$" "$work/dbgsym-contents" ||
    fail "the -dbgsym package has no symbols for build id $build_id"

# A newer build of the same package, for the upgrade.
# Its version, its shipped changelog and the file's name all name the release it was built for,
# so deb-reversion takes it as it is.
version=$(dpkg-deb -f "$deb" Version)
[[ $version =~ ^(.*)~deb(12|13)u1$ ]] || fail "version $version names no Debian release"
base_version=${BASH_REMATCH[1]} release=${BASH_REMATCH[2]}
reversion() {
    local folder=$work/$1 new_version=$2 why=$3
    shift 3
    mkdir -p "$folder"
    (cd "$folder" && DEBEMAIL=test@localhost DEBFULLNAME=test \
        deb-reversion "$@" -v "$new_version" "$deb" "$why" >"$folder.log" 2>&1) ||
        { cat "$folder.log" >&2; fail "deb-reversion to $new_version"; }
    ls "$folder"/stavlunda_*.deb
}
upgrade=$(reversion upgrade "$version+1" "A newer build, to upgrade to")
# The same package as the other Debian release's build, for the school's repository (-b: the
# Debian 12 build's version is the lower one).
other_release=$((release == 12 ? 13 : 12))
other=$(reversion other "$base_version~deb${other_release}u1" \
    "The other release's build, for the repository" -b)

# 3. A throwaway system.
mkdir -p "$work/overlay"
unshare --mount --propagation private bash -euo pipefail -s "$deb" "$upgrade" "$work" \
    "$screenshot" "$common" "$other" "$source_dir" <<'INSIDE'
deb=$1 upgrade=$2 work=$3 screenshot=$4 other=$6 source_dir=$7
release=$(dpkg-deb -f "$deb" Version | sed -n 's/.*~deb\([0-9]*\)u1$/\1/p')
base_version=$(dpkg-deb -f "$deb" Version | sed 's/~deb[0-9]*u1$//')
source "$5/xsession.sh"
fail() { echo "FAIL (installed): $*" >&2; exit 1; }
for dir in usr etc var home; do
    mkdir -p "$work/overlay/$dir/upper" "$work/overlay/$dir/work"
    mount -t overlay overlay \
        -o "lowerdir=/$dir,upperdir=$work/overlay/$dir/upper,workdir=$work/overlay/$dir/work" "/$dir"
done
list_dir=/var/lib/stavlunda

# dpkg, with its output kept; a failure shows it.
run_dpkg() {
    local log=$work/dpkg.log
    echo "== dpkg $*" >>"$log"
    local from
    from=$(wc -l <"$log")
    if ! dpkg "$@" >>"$log" 2>&1; then
        tail -n +"$from" "$log" >&2
        fail "dpkg $* failed"
    fi
    DPKG_SAID=$(tail -n +"$from" "$log")
}
# The package's state as dpkg knows it: ii installed, rc removed, none purged; anything else
# (iF, iU, …) is a half-installed or half-configured package.
package_state() {
    local state
    state=$(dpkg-query -W -f='${db:Status-Abbrev}' stavlunda 2>/dev/null | tr -d ' ') || true
    case $state in "" | un | pn) echo none ;; *) echo "$state" ;; esac
}
expect_state() {
    [ "$(package_state)" = "$1" ] || fail "after $2 the package is '$(package_state)', not '$1'"
}

# ---- 1. On local disk ----
run_dpkg -i "$deb"
expect_state ii "installing"
gid=$(getent group stavlunda | cut -d: -f3) || fail "no group stavlunda"
[ "$gid" -lt 1000 ] || fail "the group stavlunda has gid $gid, not a system group's"
[ "$(stat -c '%U:%G %a' $list_dir)" = "root:stavlunda 2775" ] ||
    fail "$list_dir is $(stat -c '%U:%G %a' $list_dir)"
cmp $list_dir/Ord.txt /usr/share/stavlunda/Ord.txt || fail "no starter list"
[ "$(stat -c '%U:%G %a' $list_dir/Ord.txt)" = "root:stavlunda 664" ] ||
    fail "the starter list is $(stat -c '%U:%G %a' $list_dir/Ord.txt)"
[ "$(readlink -f /usr/lib/stavlunda/Ord.txt)" = $list_dir/Ord.txt ] || fail "list link"
[[ $DPKG_SAID == *"copied the starter word list to $list_dir/Ord.txt"* ]] ||
    fail "the installation did not say that it copied the starter list"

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
# Starts the installed program as a user, who then writes WORD over the first word and clicks
# "Spara ord".
start_and_save() {
    user=$1 word=$2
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
    click "Nya ord"
    click "Ord 1"
    # xdotool reads the word in the locale's encoding, whatever locale the suite runs in.
    xdotool key ctrl+a && LC_ALL=C.UTF-8 xdotool type --delay 30 "$word"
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
list_state() { stat -c '%U:%G %a %y' $list_dir/Ord.txt; }
start_and_save larare vecka
eventually '[[ $(list_state) == "larare:stavlunda 664 "* ]]' ||
    fail "after the teacher's save: $(list_state)"
sleep 0.5
[ "$(windows)" -eq 1 ] || fail "the teacher's save reported a failure"
cmp $list_dir/Ord.txt <(sed 's/^1=sjuk\r$/1=vecka\r/' /usr/share/stavlunda/Ord.txt) ||
    fail "the teacher's save did not store the one word changed"
stop_program

saved=$(list_state)
start_and_save elev elev
eventually '[ "$(windows)" -eq 2 ]' ||
    fail "the pupil was not told that the list could not be saved ($(windows) windows): $(cat "$work/elev.log")"
import -window root -crop 662x544+0+0 "$screenshot" 2>/dev/null || true
[ "$(list_state)" = "$saved" ] || fail "the pupil's save touched the list: $(list_state)"
stop_program

# An upgrade keeps the saved list; removing keeps it; a purge keeps it and its folder, as it is
# a list that was saved, and says so.
own=$(printf '[Ord]\r\n1=egen\r\n')
printf '%s' "$own" >$list_dir/Ord.txt
run_dpkg -i "$upgrade"
expect_state ii "the upgrade"
[ "$(cat $list_dir/Ord.txt)" = "$own" ] || fail "the upgrade touched the saved list"
run_dpkg -r stavlunda
expect_state rc "removing"
[ ! -e /usr/lib/stavlunda ] || fail "removing left /usr/lib/stavlunda"
run_dpkg --purge stavlunda
expect_state none "purging"
[ "$(cat $list_dir/Ord.txt)" = "$own" ] || fail "the purge touched the saved list"
[[ $DPKG_SAID == *"kept $list_dir"* ]] || fail "the purge did not say that it kept $list_dir"

# A purge of an unchanged starter list removes it with the lock and a killed save's leftover,
# then the folder; nothing else of the folder's is removed, a teacher's own copy least of all.
rm $list_dir/Ord.txt
run_dpkg -i "$deb"
: >$list_dir/Ord.txt.lock
: >$list_dir/Ord.txt.stavlunda-sparar-a1B2c3
echo "[Ord]" >$list_dir/Ord.txt.backup
run_dpkg --purge stavlunda
[ "$(ls -A $list_dir)" = Ord.txt.backup ] || fail "the purge left $(ls -A $list_dir) in $list_dir"
rm $list_dir/Ord.txt.backup
rmdir $list_dir

# ---- 2. Around the school's share ----
# The school's group, made with the gid that the server uses, before installing.
delgroup --quiet stavlunda >/dev/null
addgroup --quiet --gid 4711 stavlunda >/dev/null

# A share: a folder standing for the server's export ($work/server/NAME), mounted through bindfs
# at MOUNT_POINT. The FUSE daemon stays in the foreground, in this test's process group.
mounts=()
share() {
    local name=$1 mount_point=$2
    shift 2
    mkdir -p "$work/server/$name" "$mount_point"
    bindfs -f --chown-deny --chmod-deny -o allow_other "$@" "$work/server/$name" "$mount_point" \
        2>>"$work/bindfs.log" &
    mounts+=("$mount_point")
    eventually "mountpoint -q '$mount_point'" || fail "bindfs did not mount $mount_point"
}
unmount_shares() {
    local mount_point
    for mount_point in "${mounts[@]}"; do umount "$mount_point" 2>/dev/null || true; done
    mounts=()
}
trap unmount_shares EXIT
# What the server holds: every name, size, mode, owner and content.
server_state() {
    (cd "$work/server/$1" && find . -printf '%p %s %m %U:%G\n' | sort &&
        find . -type f -exec sha256sum {} + | sort)
}
school_list=$(printf '[Ord]\r\n1=skolans\r\n2=egna\r\n')

# name | what the server holds first | mount options | where the share is
# school    the school's list          read-write      mounted at /var/lib/stavlunda
# empty     nothing                    read-write      mounted at /var/lib/stavlunda
# readonly  nothing                    read-only       mounted at /var/lib/stavlunda
# link      the school's list          read-write      /var/lib/stavlunda a link to its mount
for case in school empty readonly link; do
    options=() holds_list=""
    case $case in
    school | link) holds_list=1 ;;
    readonly) options=(-o ro) ;;
    esac
    mkdir -p "$work/server/$case"
    [ -z "$holds_list" ] || printf '%s' "$school_list" >"$work/server/$case/Ord.txt"
    if [ "$case" = link ]; then
        share "$case" "$work/mnt/$case" "${options[@]}"
        ln -s "$work/mnt/$case" $list_dir
        target=$work/mnt/$case
    else
        share "$case" $list_dir "${options[@]}"
        target=$list_dir
    fi
    if [ "$case" != readonly ]; then
        : >"$target/probe"
        chown root:stavlunda "$target/probe" 2>/dev/null && fail "($case) the share allows chown"
        chmod 0600 "$target/probe" 2>/dev/null && fail "($case) the share allows chmod"
        rm "$target/probe"
    fi

    run_dpkg -i "$deb"
    expect_state ii "installing ($case share)"
    [ "$(getent group stavlunda | cut -d: -f3)" = 4711 ] ||
        fail "($case) the school's group changed"
    case $case in
    school | link)
        [ "$(cat "$work/server/$case/Ord.txt")" = "$school_list" ] ||
            fail "($case) installing changed the school's list"
        ;;
    empty)
        cmp "$work/server/$case/Ord.txt" /usr/share/stavlunda/Ord.txt ||
            fail "(empty share) no starter list on the share"
        [[ $DPKG_SAID == *"copied the starter word list"* ]] ||
            fail "(empty share) the installation did not say that it copied the starter list"
        ;;
    readonly)
        [[ $DPKG_SAID == *"could not create $list_dir/Ord.txt"* ]] ||
            fail "(read-only share) the installation did not say that it could not copy the list"
        ;;
    esac
    program_list=$(cat /usr/lib/stavlunda/Ord.txt 2>/dev/null) || true
    [ "$program_list" = "$(cat "$work/server/$case/Ord.txt" 2>/dev/null)" ] ||
        fail "($case) the program's list is not the share's"
    before=$(server_state "$case")

    run_dpkg -i "$upgrade"
    expect_state ii "the upgrade ($case share)"
    run_dpkg -r stavlunda
    expect_state rc "removing ($case share)"
    run_dpkg --purge stavlunda
    expect_state none "purging ($case share)"
    [[ $DPKG_SAID == *"nothing in it removed"* ]] ||
        fail "($case) the purge did not say that it left the share alone"
    [ "$(server_state "$case")" = "$before" ] ||
        fail "($case) the server's files changed: $(diff <(echo "$before") <(server_state "$case"))"
    mountpoint -q "$target" || fail "($case) $target is no longer mounted"
    if [ "$case" = link ]; then
        [ "$(readlink $list_dir)" = "$target" ] || fail "(link) the link is gone"
        rm $list_dir
    fi
    unmount_shares
    rmdir $list_dir 2>/dev/null || true
    [ ! -e $list_dir ] || fail "($case) $list_dir is still there"
done

# A link to a share that is not mounted: the installation says so, and nothing fails.
ln -s "$work/mnt/absent" $list_dir
run_dpkg -i "$deb"
expect_state ii "installing (a link to a share that is not mounted)"
[[ $DPKG_SAID == *"$list_dir is not a folder"* ]] ||
    fail "(a link to no share) the installation did not say that it copied no list"
run_dpkg --purge stavlunda
expect_state none "purging (a link to a share that is not mounted)"
[ "$(readlink $list_dir)" = "$work/mnt/absent" ] || fail "(a link to no share) the link is gone"
rm $list_dir

# ---- 3. From the school's own repository, one folder per Debian release ----
# The recipe of docs/school.md: a signing key, both releases' builds put in with
# packaging/school-repository.sh, the key on the computer and a source naming the computer's
# own release's folder. apt reads only that source here (this throwaway system has no network).
export GNUPGHOME=$work/gnupg
install -d -m 0700 "$GNUPGHOME"
gpg --batch --passphrase '' --quick-generate-key "Skolans paket <paket@skolan.invalid>" \
    ed25519 sign never 2>>"$work/gpg.log"
repository=$work/repository
bash "$source_dir/packaging/school-repository.sh" "$repository" "$deb" "$other" \
    >>"$work/gpg.log" 2>&1 || { cat "$work/gpg.log" >&2; fail "school-repository.sh"; }
install -d /etc/apt/keyrings
gpg --export "Skolans paket" >/etc/apt/keyrings/skolan.gpg
unset GNUPGHOME
builds=([12]=$( ((release == 12)) && echo "$deb" || echo "$other")
    [13]=$( ((release == 13)) && echo "$deb" || echo "$other"))
mkdir -p "$work/sources"
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/sources")
# apt-get, with its output kept; a failure shows it.
apt_get() {
    apt-get "${apt_options[@]}" "$@" >>"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; fail "apt-get $*"; }
}
# The computer's source names the folder of the release it runs.
use_release() {
    printf '%s\n' 'Types: deb' "URIs: file://$repository/deb$1/" 'Suites: ./' \
        'Signed-By: /etc/apt/keyrings/skolan.gpg' >"$work/sources/skolan.sources"
    apt_get update
}
installed() { dpkg-query -W -f='${Version}' stavlunda; }
# A computer of either release is offered its own release's build, and no other.
for computer in 12 13; do
    use_release "$computer"
    offered=$(apt-cache "${apt_options[@]}" madison stavlunda | awk -F' *[|] *' '{ print $2 }' |
        sort -u)
    [ "$offered" = "$(dpkg-deb -f "${builds[$computer]}" Version)" ] ||
        fail "a Debian $computer computer is offered '$offered'"
done
# A computer with the Debian 12 build, moved to Debian 13's folder, upgrades to the Debian 13
# build, and its list stays.
use_release 12
apt_get install -y stavlunda
[ "$(installed)" = "$base_version~deb12u1" ] || fail "apt installed $(installed) from deb12"
printf '%s' "$own" >$list_dir/Ord.txt
use_release 13
apt_get dist-upgrade -y
[ "$(installed)" = "$base_version~deb13u1" ] || fail "moved to deb13, the computer has $(installed)"
[ "$(cat $list_dir/Ord.txt)" = "$own" ] || fail "the move to the Debian 13 build touched the list"
expect_state ii "the move to the Debian 13 build"
INSIDE
rm -rf "$work/overlay"
echo "1 passed, 0 failed"
