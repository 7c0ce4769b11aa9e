# The one way the NFS suite and the round-trip benchmark start an NFS server inside user-mode
# Linux: the lines of the user-mode kernel's PID 1 that mount what it needs, load the modules,
# start the server with the shortest grace period, and export an ext4 image mounted with the
# change attribute that tells every change apart. What it mounts stays inside that kernel;
# /run and the NFS state are its own tmpfs, so that nothing is written to this machine's.
# shellcheck shell=bash

# Prints those lines, for an init script to take in before its own.
# usage: uml_nfs_server_lines MODULES_ROOT EXPORT [MODULE...]
#   MODULES_ROOT: a folder whose lib/modules holds the user-mode kernel's modules
#   EXPORT: where the image (/dev/ubda) is mounted and exported to 127.0.0.1, as fsid=0
#   MODULE: more modules to load beside nfsd and nfsv4 (sch_netem, veth)
uml_nfs_server_lines() {
    local modules=$1 export=$2
    shift 2
    cat <<LINES
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /var/lib/nfs
mkdir -p /var/lib/nfs/v4recovery /var/lib/nfs/rpc_pipefs
touch /var/lib/nfs/etab /var/lib/nfs/rmtab
ip link set lo up
for module in nfsd nfsv4 $*; do modprobe -d "$modules" \$module; done
mount -t nfsd nfsd /proc/fs/nfsd
# The shortest grace period after the server starts, in which it refuses new opens and locks.
echo 10 >/proc/fs/nfsd/nfsv4leasetime
echo 10 >/proc/fs/nfsd/nfsv4gracetime
# ext4, whose change attribute tells every change apart; tmpfs's is its time in ticks, and NFS
# clients miss a second change within one tick.
mount -o iversion /dev/ubda "$export"
chmod 755 "$export"
LINES
}

# Prints the lines that start the server for an export made ready, with leases off (so no
# delegations) unless the caller turns them on, and export it to 127.0.0.1.
# usage: uml_nfs_export_lines EXPORT
uml_nfs_export_lines() {
    cat <<LINES
echo 0 >/proc/sys/fs/leases-enable
rpcbind -w
exportfs -o rw,no_root_squash,sync,no_subtree_check,fsid=0 "127.0.0.1:$1"
rpc.mountd -N 3 2>/dev/null
rpc.nfsd -N 3 8
LINES
}
