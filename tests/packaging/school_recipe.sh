#!/usr/bin/env bash
# The school's one list, set up as docs/school.md's "En lista för hela skolan" tells an
# administrator to, for sshfs, on three throwaway machines: a server and two classroom
# computers, each a mount namespace of its own with its own /etc, /usr and /var (overlays that
# vanish afterwards) and an empty /root, /home and /srv, all three on one network of their own
# (a network namespace, whose loopback is the school's network; "server" is 127.0.0.1 in the
# computers' /etc/hosts, as the school's DNS would have it) and in one PID namespace, so that
# nothing they start outlives the test.
#
# The commands are the document's own: every code block that a "<!-- recipe: WHERE -->" line
# stands before, in the document's order, on the machines WHERE names (server, computer: each
# of the two), typed into a terminal (terminal.py) by a root shell where `sudo` is the command
# itself when the machine has none; "recipe: WHERE >> FILE" blocks are added to the end of FILE
# there, and NAME in a block is a teacher's login, as the document says. The questions the
# commands ask (the account's password, its name, the server's host key) are answered as the
# administrator types them. The test adds only what is not the administrator's to do: the
# server's ssh daemon running as at boot, and a systemctl that reloads it as ssh.service would
# (the machines have no service manager), the school's DNS and each machine's own name in
# /etc/hosts, the package file in root's folder, a teacher and a pupil as users of each
# computer. Then:
# 1. a teacher on computer A saves a word: the server's list holds it and stays the group's,
#    mode 664; a pupil's save is refused and leaves it as it was; computer B shows the word;
# 2. A's package upgraded, removed and purged: the share stays mounted, the server's files as
#    they were;
# 3. the share not mounted on B: an upgrade then copies no starter list onto B's own disk, a
#    pupil sees every word "-", a teacher's save is refused with a message that names
#    /var/lib/stavlunda, and nothing lands on B's disk.
#
# usage: school_recipe.sh SOURCE_DIR WORK_DIR
# Needs root (namespaces, FUSE, dpkg) and the share packages (scripts/common.sh); exits 77
# (skipped) without them.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
common=$(cd "$here/../common" && pwd)
source "$common/xsession.sh"
xsession_enter "$@"
source_dir=$1 work=$2

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
if [ "$(id -u)" -ne 0 ] || ! unshare --net --pid --fork --mount-proc true 2>/dev/null; then
    skip "the school's machines need root and network, PID and mount namespaces"
fi
[ -c /dev/fuse ] || skip "the school's share needs /dev/fuse"
need() { # package, then the commands it brings
    local package=$1 command
    shift
    for command in "$@"; do
        command -v "$command" >/dev/null || [ -x "$command" ] ||
            skip "the school's recipe needs $package ($command)"
    done
}
need openssh-server /usr/sbin/sshd
need openssh-client ssh ssh-keygen ssh-copy-id sftp
need sshfs sshfs
need fuse3 fusermount3 /sbin/mount.fuse3
need e2fsprogs chattr
need iproute2 ip
need devscripts deb-reversion
need adduser adduser addgroup
need util-linux unshare nsenter setpriv
need xvfb Xvfb
need xdotool xdotool
need dbus-daemon dbus-daemon
need python3 /usr/bin/python3
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "the school's recipe needs python3-pyatspi"

# The machines' disks are overlay upper folders here; the recipe makes a folder immutable on
# each computer, which stays so after the machine is gone and would keep it from being removed.
unmake() {
    local folder
    for folder in "$work"/machines/*/var/upper/lib/stavlunda; do
        [ ! -d "$folder" ] || chattr -i "$folder"
    done
    rm -rf "$work/machines"
}
unmake
rm -rf "$work" && mkdir -p "$work"
# What the machines read (the recipe's commands, the packages, the drivers) is kept in /tmp,
# which is no machine's own: the work folder may be under /home, which each machine has empty.
shared=$(mktemp -d /tmp/stavlunda-school.XXXXXX)
chmod 0755 "$shared"
trap 'unmake; rm -rf "$shared"' EXIT

# The package, built or as scripts/test built it, and a newer build of it for the upgrades
# (-b: newer than the package's own version, whatever the changelog inside it says).
packages=${STAVLUNDA_DEB_DIR:-}
if [ -z "$packages" ]; then
    packages=$work/packages
    bash "$here/build_deb.sh" "$source_dir" "$packages"
fi
deb=$(ls "$packages"/stavlunda_*.deb) || fail "no package in $packages"
[ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "more than one package in $packages: $deb"
cp "$deb" "$shared/"
deb=$shared/$(basename "$deb")
version=$(dpkg-deb -f "$deb" Version)
mkdir -p "$shared/upgrade"
(cd "$shared/upgrade" && DEBEMAIL=test@localhost DEBFULLNAME=test \
    deb-reversion -b -v "$version+1" "$deb" "A newer build, to upgrade to" \
        >"$work/upgrade.log" 2>&1) ||
    { cat "$work/upgrade.log" >&2; fail "deb-reversion"; }
upgrade=$(ls "$shared"/upgrade/stavlunda_*.deb)

# The recipe: each marked block into a file of its own, listed in the document's order with
# where it goes. A marker that no code block follows is a mistake in the document.
recipe=$shared/recipe
mkdir -p "$recipe"
awk -v dir="$recipe" '
    /^## En lista för hela skolan/ { mine = 1 }
    !mine { next }
    !fence && /^[ \t]*<!-- recipe: .* -->[ \t]*$/ {
        where = $0
        sub(/^[ \t]*<!-- recipe: /, "", where)
        sub(/ -->[ \t]*$/, "", where)
        next
    }
    !fence && where != "" && /^[ \t]*```/ {
        match($0, /^[ \t]*/)
        indent = RLENGTH
        file = sprintf("%s/%02d", dir, ++blocks)
        printf "%02d\t%s\n", blocks, where >(dir "/index")
        printf "" >file
        fence = 1
        next
    }
    fence && /^[ \t]*```[ \t]*$/ { fence = 0; where = ""; close(file); next }
    fence { print substr($0, indent + 1) >file; next }
    where != "" && NF { print "a recipe marker with no code block after it: " where; exit 1 }
    END { if (!mine) { print "no section \"En lista för hela skolan\""; exit 1 } }
' "$source_dir/docs/school.md" >"$work/recipe.log" || fail "$(cat "$work/recipe.log")"
[ -s "$recipe/index" ] || fail "docs/school.md marks no step of the recipe"
while IFS=$'\t' read -r n where; do
    machines=${where%%>>*}
    for machine in $machines; do
        case $machine in server | computer) ;; *) fail "block $n is for '$machine'" ;; esac
    done
    if [[ $where == *'>>'* ]]; then
        target=${where#*>>}
        target=${target// /}
        [[ $target == /* ]] || fail "block $n goes into '$target', not a file's full name"
    fi
done <"$recipe/index"

cp "$here/terminal.py" "$shared/terminal.py"
cp "$here/atspi_texts.py" "$XSESSION_SHARED/atspi_texts.py"
chmod 0644 "$XSESSION_SHARED/atspi_texts.py"

# The answers that the administrator knows: the account's password, typed when adduser makes it
# and when ssh-copy-id logs in with it; Enter for the account's name, room and telephone
# numbers; yes, the information is right; yes, the server's host key is the server's (it is
# the first time this computer meets it).
password=Lunda-skola-2000
{
    printf 'New password:\t%s\thidden\n' "$password"
    printf 'Retype new password:\t%s\thidden\n' "$password"
    printf '(Full Name|Room Number|Work Phone|Home Phone|Other) \\[[^]]*\\]:\t\n'
    printf 'Is the information correct\\? \\[Y/n\\]\ty\n'
    printf 'Are you sure you want to continue connecting \\(yes/no(/\\[fingerprint\\])?\\)\\?\tyes\n'
    printf "skola@server's password:\\t%s\\thidden\\n" "$password"
} >"$shared/answers"

mkdir -p "$work/machines"
unshare --net --pid --fork --mount-proc bash -euo pipefail -s "$work" "$shared" "$deb" \
    "$upgrade" "$common" "$XSESSION_SHARED" <<'INSIDE'
work=$1 shared=$2 deb=$3 upgrade=$4
source "$5/xsession.sh"
XSESSION_SHARED=$6
fail() { echo "FAIL (school): $*" >&2; exit 1; }
# Waits for a shell condition, up to ten seconds or the given number.
eventually() {
    local tenths=$((${2:-10} * 10))
    for _ in $(seq "$tenths"); do eval "$1" && return 0; sleep 0.1; done
    return 1
}
ip link set lo up

# ---- The machines ----
declare -A holder
# Starts machine NAME (its hostname HOST): a process that holds its namespaces while it runs.
machine() {
    local name=$1 host=$2 root=$work/machines/$1
    mkdir -p "$root"
    unshare --mount --propagation private --uts bash -euc '
        root=$1 host=$2
        for dir in etc usr var; do
            mkdir -p "$root/$dir/upper" "$root/$dir/work"
            mount -t overlay overlay \
                -o "lowerdir=/$dir,upperdir=$root/$dir/upper,workdir=$root/$dir/work" "/$dir"
        done
        for dir in root home srv run; do mount -t tmpfs -o mode=0755 tmpfs "/$dir"; done
        chmod 0700 /root
        hostname "$host"
        : >"$root/ready"
        exec sleep infinity' - "$root" "$host" &
    holder[$name]=$!
    eventually "[ -e '$root/ready' ]" || fail "machine $name did not start"
}
# Runs a command on a machine, as root there. Entering a mount namespace puts a process at that
# namespace's own root, outside any chroot the suite runs in (a package build's, a test system
# made by unpacking one): --root and --wd keep it at the machine's own root and folder.
on() {
    local name=$1
    shift
    nsenter --target "${holder[$name]}" --mount --uts --root --wd -- "$@"
}
# A file of a machine's, seen from outside.
file_of() { echo "/proc/${holder[$1]}/root$2"; }

machine server server
machine a dator-a
machine b dator-b
computers=(a b)

# The server as it starts: sshd, as ssh.service starts it (its folder in /run, the
# configuration checked, then the daemon in the foreground).
sshd_log=$shared/sshd.log
listening() { grep -c 'Server listening on 0.0.0.0 port 22' "$sshd_log" || true; }
on server sh -c 'mkdir -p /run/sshd && /usr/sbin/sshd -t && exec /usr/sbin/sshd -D -e' \
    2>>"$sshd_log" &
eventually '[ "$(listening)" -ge 1 ]' || { cat "$sshd_log" >&2; fail "sshd did not start"; }

# The school's DNS, and its people on each computer (from the school's directory, or made
# there when the computer was installed).
for computer in "${computers[@]}"; do
    echo "127.0.0.1 server" >>"$(file_of "$computer" /etc/hosts)"
    for user in larare elev; do
        on "$computer" adduser --quiet --disabled-password --gecos "" "$user" >/dev/null
    done
    cp "$deb" "$(file_of "$computer" /root/)"
done

# Each machine knows its own name, as Debian's installer leaves it in /etc/hosts; the server
# has no service manager, so its systemctl is this test's, which runs its ssh daemon: first on
# the PATH, also through sudo's.
for name in server "${computers[@]}"; do
    printf '127.0.1.1 %s\n' "$(on "$name" hostname)" >>"$(file_of "$name" /etc/hosts)"
done
mkdir -p "$(file_of server /usr/local/sbin)"
systemctl=$(file_of server /usr/local/sbin/systemctl)
cat >"$systemctl" <<SYSTEMCTL
#!/bin/bash
case "\$*" in
"reload ssh" | "restart ssh") ;;
*) echo "systemctl \$*: this server runs only ssh" >&2; exit 1 ;;
esac
# As ssh.service's ExecReload: the configuration checked, then the daemon told to read it again,
# which it does by starting itself again; it is back when it listens again.
/usr/sbin/sshd -t || exit 1
heard=\$(grep -c 'Server listening on 0.0.0.0 port 22' $sshd_log)
kill -HUP "\$(cat /run/sshd.pid)"
for _ in \$(seq 100); do
    [ "\$(grep -c 'Server listening on 0.0.0.0 port 22' $sshd_log)" -gt "\$heard" ] && exit 0
    sleep 0.1
done
echo "sshd did not start again" >&2
exit 1
SYSTEMCTL
chmod 0755 "$systemctl"

# The administrator's root shell on each machine: sudo is the command itself where there is no
# sudo, as root needs none.
cat >"$shared/shell" <<'SHELL'
set -e -m
command -v sudo >/dev/null || sudo() { "$@"; }
cd /root
SHELL

# Runs block N of the recipe on a machine, typed into a root shell there.
type_block() {
    local name=$1 n=$2 script=$shared/run-$1-$2 log=$work/recipe-$1-$2.log
    { cat "$shared/shell"; sed 's/\bNAME\b/larare/g' "$shared/recipe/$n"; } >"$script"
    if ! on "$name" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 \
        /usr/bin/python3 "$shared/terminal.py" "$shared/answers" bash "$script" >"$log" 2>&1; then
        sed 's/^/    /' "$log" >&2
        fail "the recipe's block $n failed on $name:
$(cat "$shared/recipe/$n")"
    fi
}
# Adds block N to the end of FILE on a machine, as the administrator does with an editor.
append_block() {
    local name=$1 n=$2 file=$3
    on "$name" sh -c 'cat >>"$1"' - "$file" <"$shared/recipe/$n" ||
        fail "could not add block $n to $file on $name"
}

# Read first: nothing that the blocks run may take the index for its input.
mapfile -t steps <"$shared/recipe/index"
for step in "${steps[@]}"; do
    IFS=$'\t' read -r n where <<<"$step"
    machines=${where%%>>*} target=""
    [[ $where != *'>>'* ]] || { target=${where#*>>} && target=${target// /}; }
    for kind in $machines; do
        names=(server)
        [ "$kind" = server ] || names=("${computers[@]}")
        for name in "${names[@]}"; do
            if [ -n "$target" ]; then
                append_block "$name" "$n" "$target"
            else
                type_block "$name" "$n"
            fi
        done
    done
done

# ---- What the recipe made ----
list=/srv/stavlunda/Ord.txt
# What the server holds in the list's folder: every name, size, mode, owner and content.
server_state() {
    on server sh -c 'cd /srv/stavlunda && find . -printf "%p %s %m %u:%g\n" | sort &&
        find . -type f -exec sha256sum {} + | sort'
}
[ "$(on server stat -c '%U:%G %a' /srv/stavlunda)" = "root:stavlunda 2775" ] ||
    fail "the server's folder is $(on server stat -c '%U:%G %a' /srv/stavlunda)"
cmp "$(file_of server "$list")" "$(file_of a /usr/share/stavlunda/Ord.txt)" ||
    fail "the first installation copied no starter list to the server"
# Made over SFTP by the account, so with the account's umask on the server: the group's only
# while that umask leaves it the write bit.
[ "$(on server stat -c '%G %a' "$list")" = "stavlunda 664" ] ||
    fail "the starter list on the server is $(on server stat -c '%U:%G %a' "$list"), not the group's to write"
for computer in "${computers[@]}"; do
    on "$computer" mountpoint -q /var/lib/stavlunda || fail "the share is not mounted on $computer"
    [ "$(on "$computer" dpkg-query -W -f='${db:Status-Abbrev}' stavlunda)" = "ii " ] ||
        fail "the package is not installed on $computer"
    on "$computer" id -nG larare | grep -qw stavlunda || fail "larare is no teacher on $computer"
done

# ---- The programs ----
xsession_start "$work"
# Runs a command on a computer as one of its users, on that user's own session bus, as a
# desktop login gives it.
bus=""
as_user() {
    local computer=$1 user=$2
    shift 2
    on "$computer" setpriv --reuid="$user" --regid="$user" --init-groups env -i \
        PATH=/usr/bin:/bin HOME="/home/$user" XDG_RUNTIME_DIR="/home/$user/runtime" \
        DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        DBUS_SESSION_BUS_ADDRESS="$bus" "$@"
}
# Starts a command in the background as a user of a computer; its process id (the command's
# own, not that of the shell that runs it here) goes to the file given.
start_as_user() {
    local pid_file=$1
    shift
    rm -f "$pid_file"
    # With the umask of a Debian login (login.defs), not whatever this test was given.
    # shellcheck disable=SC2016 # for the user's shell
    as_user "$1" "$2" sh -c 'echo $$ >&3; umask 022; exec "$@"' - "${@:3}" 3>"$pid_file" &
    eventually "[ -s '$pid_file' ]" || fail "$3 did not start as $2 on $1"
}
# Starts the installed program as a user of a computer, with the accessibility bus running as
# on a desktop, and waits for its window.
start_program() {
    computer=$1 user=$2
    on "$computer" install -d -o "$user" -m 0700 "/home/$user/runtime"
    bus="" && rm -f "$work/bus"
    start_as_user "$work/bus.pid" "$computer" "$user" \
        dbus-daemon --session --nofork --print-address=1 >"$work/bus"
    eventually '[ -s "$work/bus" ]' || fail "no bus for $user on $computer"
    bus=$(head -n1 "$work/bus")
    as_user "$computer" "$user" dbus-send --session --print-reply --dest=org.a11y.Bus \
        /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null || fail "no AT-SPI bus for $user"
    start_as_user "$work/app.pid" "$computer" "$user" /usr/bin/stavlunda \
        >"$work/$computer-$user.log" 2>&1
    XSESSION_AS=(as_user "$computer" "$user")
    atspi wait 20 || fail "no window for $user on $computer"
}
# Writes WORD over the first word and clicks "Spara ord", as a teacher does.
save_word() {
    click "Nya ord"
    click "Ord 1"
    # xdotool reads the word in the locale's encoding, whatever locale the suite runs in.
    xdotool key ctrl+a && LC_ALL=C.UTF-8 xdotool type --delay 30 "$1"
    click "Spara ord"
}
# Ends the program and its user's bus, and waits until they are gone.
stop_program() {
    local pid
    for pid in "$(cat "$work/app.pid")" "$(cat "$work/bus.pid")"; do
        kill "$pid" 2>/dev/null || true
        eventually "! kill -0 $pid 2>/dev/null" || fail "process $pid did not end"
    done
}
windows() { xdotool search --onlyvisible --name '^Stavlunda$' 2>/dev/null | wc -l; }
# Everything a screen reader can read in the program's windows: NAME<TAB>TEXT lines.
screen() { "${XSESSION_AS[@]}" /usr/bin/python3 "$XSESSION_SHARED/atspi_texts.py"; }
words() { screen | grep -E '^Ord ([1-9]|1[0-9]|20)'$'\t' | sort -t' ' -k2 -n; }

# ---- 1. A teacher saves on A; a pupil cannot; B shows the word ----
word=lektion
expected=$(sed 's/^1=[^\r]*\r$/1='"$word"'\r/' "$(file_of server "$list")")
[[ $expected == *"1=$word"$'\r'* ]] || fail "the starter list has no first word to change"
start_program a larare
save_word "$word"
# A save over the network may take a while on a busy machine.
eventually '[ "$(cat "$(file_of server "$list")")" = "$expected" ]' 30 ||
    fail "the server's list does not hold the teacher's word: $(cat "$(file_of server "$list")")"
sleep 0.5
[ "$(windows)" -eq 1 ] || fail "the teacher's save reported a failure: $(screen)"
# The server's view: the group keeps the list, and may go on writing it.
[[ $(on server stat -c '%G %a' "$list") == "stavlunda 664" ]] ||
    fail "after the teacher's save the server's list is $(on server stat -c '%U:%G %a' "$list")"
[ -z "$(on server find /srv/stavlunda -mindepth 1 ! -name Ord.txt)" ] ||
    fail "the save left files on the server: $(on server ls -A /srv/stavlunda)"
stop_program

saved=$(server_state)
start_program a elev
save_word elev
eventually '[ "$(windows)" -eq 2 ]' 30 ||
    fail "the pupil was not told that the list could not be saved ($(windows) windows)"
[ "$(server_state)" = "$saved" ] || fail "the pupil's save touched the server's list"
stop_program

# B shows the server's list, the teacher's word first: each word as its row's box reads it.
shown=$(printf '%s\n' "$expected" | tr -d '\r' | iconv -f WINDOWS-1252 -t UTF-8 |
    sed -n 's/^\([0-9]*\)=\(.*\)$/Ord \1\t\2/p')
start_program b elev
[ "$(words)" = "$shown" ] ||
    fail "computer B does not show the server's list: $(diff <(echo "$shown") <(words))"
stop_program

# ---- 2. A's package upgraded, removed and purged ----
run_dpkg() {
    local computer=$1
    shift
    DPKG_SAID=$(on "$computer" dpkg "$@" 2>&1) || { echo "$DPKG_SAID" >&2; fail "dpkg $* on $computer"; }
}
state_on() {
    local state
    state=$(on "$1" dpkg-query -W -f='${db:Status-Abbrev}' stavlunda 2>/dev/null | tr -d ' ') || true
    case $state in "" | un | pn) echo none ;; *) echo "$state" ;; esac
}
run_dpkg a -i "$upgrade"
[ "$(state_on a)" = ii ] || fail "after the upgrade on A the package is $(state_on a)"
run_dpkg a -r stavlunda
[ "$(state_on a)" = rc ] || fail "after removing it on A the package is $(state_on a)"
run_dpkg a --purge stavlunda
[ "$(state_on a)" = none ] || fail "after the purge on A the package is $(state_on a)"
[[ $DPKG_SAID == *"nothing in it removed"* ]] || fail "the purge on A did not leave the share alone"
on a mountpoint -q /var/lib/stavlunda || fail "the share is no longer mounted on A"
[ "$(server_state)" = "$saved" ] ||
    fail "A's upgrade, removal or purge changed the server's files: $(diff <(echo "$saved") <(server_state))"

# ---- 3. The share not mounted on B ----
on b umount /var/lib/stavlunda
# An upgrade while the share is not there, as unattended-upgrades may run one.
run_dpkg b -i "$upgrade"
[ "$(state_on b)" = ii ] || fail "the upgrade on B without the share left the package $(state_on b)"
# B's own disk: the folder as the recipe made it, and nothing in it.
b_disk=$work/machines/b/var/upper/lib/stavlunda
local_disk() { on b ls -A /var/lib/stavlunda; find "$b_disk" -mindepth 1; }
[ -z "$(local_disk)" ] || fail "the upgrade without the share left on B's own disk: $(local_disk)"
[[ $DPKG_SAID == *"could not create /var/lib/stavlunda/Ord.txt"* ]] ||
    fail "the upgrade on B without the share did not say that it copied no list: $DPKG_SAID"

start_program b elev
dashes=$(for k in $(seq 20); do printf 'Ord %d\t-\n' "$k"; done)
[ "$(words)" = "$dashes" ] || fail "without the share B shows words: $(words | grep -v $'\t-$')"
stop_program

start_program b larare
save_word "$word"
eventually '[ "$(windows)" -eq 2 ]' 30 || fail "the teacher's save on B without the share was not refused"
message=$(screen)
echo "$message" >"$work/refusal.txt"
[[ $message == *"/var/lib/stavlunda"* ]] ||
    fail "the refusal does not name /var/lib/stavlunda: $(echo "$message" | grep -i ord | head -5)"
stop_program
[ -z "$(local_disk)" ] || fail "the teacher's save on B without the share left: $(local_disk)"
[ "$(server_state)" = "$saved" ] || fail "the server's files changed"
INSIDE
echo "1 passed, 0 failed"
