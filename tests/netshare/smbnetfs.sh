#!/bin/bash
# The word list on SMB: a local Samba (127.0.0.1 only), its share mounted twice through
# smbnetfs (FUSE, libsmbclient), and a group share mounted as two teachers.
# usage: smbnetfs.sh TST_NETSHARE PROFILE_WRITER
set -eu
source "$(dirname "$0")/common.sh"

need_root_and_fuse
need_commands samba /usr/sbin/smbd
need_commands samba-common-bin smbpasswd
need_commands smbnetfs smbnetfs
if (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null; then
    skip "port 445 on 127.0.0.1 is taken, and smbnetfs reaches Samba only there"
fi

make_teachers
make_export

samba=$WORK/samba
mkdir -p "$samba"/{private,lock,state,cache,run,ncalrpc}
# The group share is set up as a school sets it: SMB carries no chown or chmod, so Samba's
# share settings decide a new file's group and mode.
cat >"$samba/smb.conf" <<CONFIG
[global]
    interfaces = lo
    bind interfaces only = yes
    smb ports = 445
    disable netbios = yes
    server role = standalone server
    map to guest = never
    passdb backend = tdbsam:$samba/private/passdb.tdb
    private dir = $samba/private
    lock directory = $samba/lock
    state directory = $samba/state
    cache directory = $samba/cache
    pid directory = $samba/run
    ncalrpc dir = $samba/ncalrpc
    log file = $samba/log.%m
    load printers = no
    printcap name = /dev/null
    disable spoolss = yes
[export]
    path = $EXPORT
    read only = no
[grupp]
    path = $EXPORT/grupp
    read only = no
    force group = $TEACHERS_GROUP
    create mask = 0664
    force create mode = 0660
CONFIG
for user in root "$TEACHER1" "$TEACHER2"; do
    printf 'hemligt\nhemligt\n' | smbpasswd -c "$samba/smb.conf" -s -a "$user" >/dev/null
done
/usr/sbin/smbd --foreground --configfile="$samba/smb.conf" \
    >"$samba/smbd.out" 2>&1 &
smbd_pid=$!
on_exit "kill $smbd_pid; wait $smbd_pid || true"
for tries in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null && break
    sleep 0.1
done

mount_as() { # user, mount point
    local home=$WORK/home-$(basename "$2")
    mkdir -p "$home/.smb" "$2"
    cat >"$home/.smb/smbnetfs.conf" <<CONFIG
auth "127.0.0.1" "$1" "hemligt"
smb_query_browsers "false"
CONFIG
    chmod 600 "$home/.smb/smbnetfs.conf"
    touch "$home/.smb/smb.conf"
    HOME=$home smbnetfs "$2" -o "config=$home/.smb/smbnetfs.conf,log_file=$home/smbnetfs.log"
    unmount_later "$2"
    wait_for_mount "$2"
}
mount_as root "$WORK/a"
mount_as root "$WORK/b"
mount_as "$TEACHER1" "$WORK/c"
mount_as "$TEACHER2" "$WORK/d"

# A reading through one smbnetfs mount during the other's saves may mix two saves or find no
# list (its caches); the suite counts those readings instead of failing on them.
NETSHARE_READINGS_MAY_TEAR=1 \
    NETSHARE_A=$WORK/a/127.0.0.1/export/lista NETSHARE_B=$WORK/b/127.0.0.1/export/lista \
    NETSHARE_C=$WORK/c/127.0.0.1/grupp NETSHARE_D=$WORK/d/127.0.0.1/grupp \
    NETSHARE_GROUP_ON_SERVER=$EXPORT/grupp NETSHARE_A_ON_SERVER=$EXPORT/lista \
    run_suite "$1" "$2" smbnetfs
