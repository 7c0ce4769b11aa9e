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
# A group folder like the other, shared with Samba's defaults.
mkdir "$EXPORT/vanlig"
chgrp "$TEACHERS_GROUP" "$EXPORT/vanlig"
chmod 775 "$EXPORT/vanlig"

samba=$WORK/samba
mkdir -p "$samba"/{private,lock,state,cache,run,ncalrpc}
# SMB carries no chown or chmod, so Samba's share settings decide a new file's group and mode,
# and every save makes a new file. The group share is set up as a school should: every file
# the group's (force group) and writable by it (create mask). With the defaults (the share
# "vanlig") a file gets its maker's own group and mode 0744, which the other teachers cannot
# write. Inheriting the folder's permissions instead also works with the group forced, but
# gives each list its owner's x bit (0764 from a 0775 folder).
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
[vanlig]
    path = $EXPORT/vanlig
    read only = no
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
    NETSHARE_PLAIN_C=$WORK/c/127.0.0.1/vanlig NETSHARE_PLAIN_D=$WORK/d/127.0.0.1/vanlig \
    NETSHARE_PLAIN_ON_SERVER=$EXPORT/vanlig \
    NETSHARE_STICKY=$WORK/d/127.0.0.1/grupp/alla NETSHARE_STICKY_ON_SERVER=$EXPORT/grupp/alla \
    NETSHARE_STICKY_LOCK_OWNER=$(id -u "$TEACHER1") \
    run_suite "$1" "$2" smbnetfs
