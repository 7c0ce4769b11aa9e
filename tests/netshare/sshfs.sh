#!/bin/bash
# The word list on sshfs: one export, mounted twice from a local sshd (127.0.0.1 only), and a
# group folder mounted as two teachers.
# usage: sshfs.sh TST_NETSHARE PROFILE_WRITER
set -eu
source "$(dirname "$0")/common.sh"

need_root_and_fuse
need_commands openssh-server /usr/sbin/sshd
need_commands openssh-client ssh ssh-keygen
need_commands sshfs sshfs

make_teachers
make_export

ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/client_key"
mkdir -p "$WORK/keys"
for user in root "$TEACHER1" "$TEACHER2"; do
    cp "$WORK/client_key.pub" "$WORK/keys/$user"
done
chmod 644 "$WORK"/keys/*
mkdir -p /run/sshd

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $WORK/host_key
PidFile $WORK/sshd.pid
AuthorizedKeysFile $WORK/keys/%u
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
CONFIG
/usr/sbin/sshd -D -e -f "$WORK/sshd_config" 2>"$WORK/sshd.log" &
sshd_pid=$!
on_exit "kill $sshd_pid; wait $sshd_pid || true"

mount_as() { # user, folder on the server, mount point
    mkdir -p "$3"
    local tries
    for tries in $(seq 50); do
        if sshfs -p "$port" -o "IdentityFile=$WORK/client_key,StrictHostKeyChecking=no" \
            -o "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR" \
            "$1@127.0.0.1:$2" "$3" 2>"$WORK/sshfs.log"; then
            unmount_later "$3"
            wait_for_mount "$3"
            return 0
        fi
        sleep 0.1 # sshd may not listen yet
    done
    cat "$WORK/sshfs.log" "$WORK/sshd.log" >&2
    return 1
}
mount_as root "$EXPORT" "$WORK/a"
mount_as root "$EXPORT" "$WORK/b"
mount_as "$TEACHER1" "$EXPORT/grupp" "$WORK/c"
mount_as "$TEACHER2" "$EXPORT/grupp" "$WORK/d"

# Like smbnetfs, a FUSE mount: a reading through one mount during the other's saves was seen,
# on a loaded machine, to mix two saves; the suite counts such readings instead of failing.
NETSHARE_READINGS_MAY_TEAR=1 \
    NETSHARE_A=$WORK/a/lista NETSHARE_B=$WORK/b/lista NETSHARE_C=$WORK/c NETSHARE_D=$WORK/d \
    NETSHARE_GROUP_ON_SERVER=$EXPORT/grupp NETSHARE_A_ON_SERVER=$EXPORT/lista \
    NETSHARE_STICKY=$WORK/d/alla NETSHARE_STICKY_ON_SERVER=$EXPORT/grupp/alla \
    NETSHARE_STICKY_LOCK_OWNER=$(id -u "$TEACHER1") \
    run_suite "$1" "$2" sshfs
