#!/bin/bash
# The word list on kernel NFS. This machine's kernel may have no NFS, so a user-mode Linux
# kernel boots with this machine's files as its root (hostfs) and runs both the NFS server
# and its clients: the export, an ext4 disk image, mounted with vers=4.2 and vers=4.1 gives two
# distinct clients on 127.0.0.1 inside that kernel; then two computers, each a network
# namespace and a host name of its own, with delegations on. Nothing of it reaches this
# machine's own network or mounts.
# usage: nfs.sh TST_NETSHARE PROFILE_WRITER
set -eu
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/../common/uml_nfs.sh"

[ "$(id -u)" -eq 0 ] || skip "needs root (user-mode Linux runs the NFS server as its root)"
need_commands user-mode-linux linux
need_commands nfs-kernel-server /usr/sbin/rpc.nfsd /usr/sbin/rpc.mountd /usr/sbin/exportfs
need_commands nfs-common /usr/sbin/mount.nfs
need_commands rpcbind /usr/sbin/rpcbind
need_commands kmod modprobe
need_commands e2fsprogs mkfs.ext4
need_commands iproute2 tc
modules=$(find /usr/lib/uml/modules -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$modules" ] && [ -f "$modules/kernel/fs/nfsd/nfsd.ko" ] ||
    skip "user-mode Linux has no nfsd module here"

suite=$(realpath "$1")
# The teachers run the writer as themselves: a copy where they may run it, whatever folder
# the build is in (a home folder is closed to others).
mkdir -p "$WORK/bin"
install -m 0755 "$(realpath "$2")" "$WORK/bin/profile_writer"
writer=$WORK/bin/profile_writer
if ldd "$suite" | grep -q libasan; then
    skip "AddressSanitizer cannot lay out its shadow memory inside user-mode Linux"
fi
make_teachers

# The export's disk, a sparse file.
truncate -s 256M "$WORK/export.img"
mkfs.ext4 -q -F "$WORK/export.img"

# modprobe finds the user-mode kernel's modules under a root of our own.
mkdir -p "$WORK/modules/lib/modules" "$WORK/export" "$WORK/a" "$WORK/b" "$WORK/pc1" "$WORK/pc2"
ln -s "$modules" "$WORK/modules/lib/modules/$(basename "$modules")"

# PID 1 of the user-mode kernel (tests/common/uml_nfs.sh starts its server).
cat >"$WORK/init.sh" <<INIT
#!/bin/bash
echo 1 >"$WORK/result"
exec 2>"$WORK/init.log"
set -x
trap 'poweroff -f' EXIT
set -e
$(uml_nfs_server_lines "$WORK/modules" "$WORK/export")
mkdir "$WORK/export/lista" "$WORK/export/grupp"
chmod 777 "$WORK/export/lista"
chgrp $TEACHERS_GROUP "$WORK/export/grupp"
chmod 775 "$WORK/export/grupp"
# The server sees the 4.2 and the 4.1 mount as two clients (a client identity for each minor
# version), but both are one kernel, whose caches they share in part. Without leases the
# server hands out no delegations, so neither mount keeps a delegated view of the list that
# the other's save would have to recall; the two computers further down have them.
$(uml_nfs_export_lines "$WORK/export")
mount -t nfs -o vers=4.2 127.0.0.1:/ "$WORK/a"
mount -t nfs -o vers=4.1 127.0.0.1:/ "$WORK/b"
# Until the grace period is over.
until touch "$WORK/a/lista/.ready" 2>/dev/null; do sleep 1; done
rm "$WORK/a/lista/.ready"
set +e
export NETSHARE_A="$WORK/a/lista" NETSHARE_B="$WORK/b/lista" NETSHARE_C="$WORK/a/grupp" \\
    NETSHARE_D="$WORK/b/grupp" NETSHARE_C_USER=$TEACHER1 NETSHARE_D_USER=$TEACHER2 \\
    NETSHARE_GROUP_ON_SERVER="$WORK/export/grupp" NETSHARE_A_ON_SERVER="$WORK/export/lista" \\
    NETSHARE_PROFILE_WRITER="$writer"
NETSHARE_NAME="NFS 4.2/4.1" "$suite"
status=\$?
# Two computers: each a network namespace of its own, reaching the server over its own link,
# with a host name of its own, so that the server sees two clients with nothing in common but
# itself, as two computers of a school are. With leases on, the server delegates the list to
# a computer that opens it, and recalls the delegation when the other saves.
echo 1 >/proc/sys/fs/leases-enable
modprobe -d "$WORK/modules" veth
for pc in 1 2; do
    ip netns add pc\$pc
    ip link add server\$pc type veth peer name eth0 netns pc\$pc
    ip addr add 10.0.\$pc.1/24 dev server\$pc
    ip link set server\$pc up
    ip netns exec pc\$pc ip addr add 10.0.\$pc.2/24 dev eth0
    ip netns exec pc\$pc ip link set eth0 up
    ip netns exec pc\$pc ip link set lo up
    exportfs -o rw,no_root_squash,sync,no_subtree_check,fsid=0 "10.0.\$pc.2:$WORK/export"
    # The mount in this kernel's one mount table, made from the computer's network and name.
    nsenter --net=/run/netns/pc\$pc unshare --uts sh -c \
        "hostname stavlunda-pc\$pc && mount -t nfs -o vers=4.2 10.0.\$pc.1:/ $WORK/pc\$pc"
done
# Each computer a client of its own to the server, by the name it gives.
computers=\$(grep -h '^name:' /proc/fs/nfsd/clients/*/info | grep -c stavlunda-pc || true)
echo "the server sees \$computers clients named for the two computers"
[ "\$computers" -eq 2 ] || status=1
NETSHARE_A="$WORK/pc1/lista" NETSHARE_B="$WORK/pc2/lista" NETSHARE_C="$WORK/pc1/grupp" \
    NETSHARE_D="$WORK/pc2/grupp" NETSHARE_NAME="NFS 4.2, two computers, delegations on" \
    "$suite" || status=1
umount "$WORK/pc1" "$WORK/pc2"
echo 0 >/proc/sys/fs/leases-enable
# A server across a town network or a VPN: every packet delayed, so a round trip takes 10 and
# then 50 ms; each save's time is printed.
modprobe -d "$WORK/modules" sch_netem
for oneWay in 5 25; do
    tc qdisc replace dev lo root netem delay \${oneWay}ms
    NETSHARE_NAME="NFS 4.2/4.1, \$((2 * oneWay)) ms round trips" "$suite" \\
        "shares:a save through the share" || status=1
done
tc qdisc del dev lo root
# The server restarts: for its grace period it refuses new opens and locks, and a client
# waits them out. How long the first save then takes is printed; nothing is asserted of it.
# (Here the server may end its grace early, once its only two clients have reclaimed their
# state; a third computer that never comes back would make it wait the whole period.)
rpc.nfsd 0
rpc.nfsd -N 3 8
NETSHARE_NAME="NFS 4.2/4.1, just after the server restarted" "$suite" \\
    "shares:one save" || status=1
echo \$status >"$WORK/result"
umount "$WORK/a" "$WORK/b"
rpc.nfsd 0
INIT
chmod 755 "$WORK/init.sh"

# The kernel ends by itself; the timeout only guards against a hang.
timeout --kill-after=10 540 linux mem=1G rootfstype=hostfs rootflags=/ rw quiet \
    ubd0="$WORK/export.img" init="$WORK/init.sh" con0=fd:0,fd:1 con=null </dev/null >"$WORK/console.log" 2>&1 || true
result=$(cat "$WORK/result")
if grep -q 'Start testing' "$WORK/console.log"; then
    sed -n '/Start testing/,/Finished testing/p' "$WORK/console.log"
    grep -h 'clients named' "$WORK/console.log" || true
fi
if [ "$result" -ne 0 ] || ! grep -q 'Start testing' "$WORK/console.log"; then
    echo "--- the user-mode kernel's console:"
    tail -n 40 "$WORK/console.log"
    echo "--- its start:"
    tail -n 20 "$WORK/init.log"
fi
exit "$result"
