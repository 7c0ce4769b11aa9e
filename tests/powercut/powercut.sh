#!/bin/bash
# A power cut at every point of one "Spara ord". A kill stops a save between two calls; a
# power cut keeps only the writes that had reached the disk, in the order the disk got them.
# The kernel's dm-log-writes target records every write of a run, with its flushes, so that
# the disk can be rebuilt as it stood at any point: inside user-mode Linux (this machine's
# files as its root, hostfs), each file system is made on a log-writes device over a disk
# image, given an old list by a save, then saved over with twenty new words by the program's
# own save (profile_writer, as the share suites use it). The log is then replayed onto a
# fresh image up to each of its entries, and at each one the list is read twice: as the
# kernel mounts the disk, and after the file system's own check has repaired it (as a
# computer's start does, or Windows' disk check on a USB stick). Nothing of it touches this
# machine's own disks or mounts.
# usage: powercut.sh POWERCUT_REPLAY PROFILE_WRITER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../netshare/common.sh"

[ "$(id -u)" -eq 0 ] || skip "needs root (user-mode Linux runs as root to reach its disks)"
need_commands user-mode-linux linux
need_commands dmsetup dmsetup
need_commands kmod modprobe
need_commands e2fsprogs mkfs.ext4 e2fsck
need_commands xfsprogs mkfs.xfs xfs_repair
need_commands btrfs-progs mkfs.btrfs btrfs
need_commands dosfstools mkfs.vfat fsck.vfat
need_commands util-linux losetup
modules=$(find /usr/lib/uml/modules -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$modules" ] && [ -n "$(find "$modules" -name 'dm-log-writes.ko*' -print -quit)" ] ||
    skip "user-mode Linux has no dm-log-writes module here"

mkdir -p "$WORK/bin" "$WORK/modules/lib/modules"
install -m 0755 "$(realpath "$1")" "$WORK/bin/powercut_replay"
install -m 0755 "$(realpath "$2")" "$WORK/bin/profile_writer"
if ldd "$WORK/bin/profile_writer" | grep -q libasan; then
    skip "AddressSanitizer cannot lay out its shadow memory inside user-mode Linux"
fi
# modprobe finds the user-mode kernel's modules under a root of our own.
ln -s "$modules" "$WORK/modules/lib/modules/$(basename "$modules")"

# Each file system with its disk's size (XFS wants 300 MB at least), how it is made and
# mounted, and its own check as a computer's start runs it ("-" where the mount's own
# recovery is that check). The USB stick is mounted as a desktop mounts one (udisks).
filesystems=(
    "ext4 64M mkfs.ext4:-q:-F:-E:nodiscard - e2fsck:-f:-y"
    "ext4-writeback 64M mkfs.ext4:-q:-F:-E:nodiscard data=writeback e2fsck:-f:-y"
    "xfs 320M mkfs.xfs:-q:-f:-K - xfs_repair:-f"
    "btrfs 256M mkfs.btrfs:-q:-f:-K - btrfs:check"
    "vfat 512M mkfs.vfat:-F:32:-s:8 flush,utf8,shortname=mixed,errors=remount-ro fsck.vfat:-a:-w"
)
disks=()
for entry in "${filesystems[@]}"; do
    read -r name size _ <<<"$entry"
    truncate -s "$size" "$WORK/$name.disk"
    truncate -s 1G "$WORK/$name.log"
    disks+=("$WORK/$name.disk" "$WORK/$name.log")
done
ubd=()
for i in "${!disks[@]}"; do ubd+=("ubd$i=${disks[$i]}"); done

printf '%s\n' "${filesystems[@]}" >"$WORK/filesystems"
cat >"$WORK/init.sh" <<INIT
#!/bin/bash
echo 1 >"$WORK/result"
exec bash "$here/inside.sh" "$WORK" >"$WORK/inside.log" 2>&1
INIT
chmod 755 "$WORK/init.sh"

# The kernel ends by itself; the timeout only guards against a hang.
timeout --kill-after=10 780 linux mem=1G rootfstype=hostfs rootflags=/ rw quiet "${ubd[@]}" \
    init="$WORK/init.sh" con0=fd:0,fd:1 con=null </dev/null >"$WORK/console.log" 2>&1 || true
result=$(cat "$WORK/result")
cat "$WORK/table" 2>/dev/null || true
if [ "$result" -ne 0 ]; then
    echo "--- every point, and what went wrong:"
    cat "$WORK/points" 2>/dev/null || true
    tail -n 40 "$WORK/inside.log"
    echo "--- its console:"
    tail -n 20 "$WORK/console.log"
fi
exit "$result"
