#!/bin/bash
# PID 1 of powercut.sh's user-mode kernel: records one save on each file system through
# dm-log-writes, then replays the log up to each of its entries and reads the list there.
# usage: inside.sh WORK (powercut.sh's folder: the disks, the tools, the results)
set -u
work=$1
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
trap 'poweroff -f' EXIT
set -x
replay=$work/bin/powercut_replay
writer=$work/bin/profile_writer

mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /mnt
for module in dm-mod dm-log-writes loop fat vfat nls_cp437 nls_iso8859-1 nls_utf8; do
    modprobe -d "$work/modules" "$module" || exit 1
done
export DM_DISABLE_UDEV=1 # no udev here: dmsetup makes its device nodes itself

status=0
fail() {
    echo "FAIL $*" >>"$work/points"
    status=1
}

# The list in one of its states: old, new, missing, empty, or a mix of anything else.
state_of() {
    if [ ! -e "$1" ]; then
        echo missing
    elif [ ! -s "$1" ]; then
        echo empty
    elif cmp -s "$1" "$work/$name.old"; then
        echo old
    elif cmp -s "$1" "$work/$name.new"; then
        echo new
    else
        echo mix
    fi
}

# Mounts image, says the list's state, unmounts.
read_list() { # image fstype options
    local loop state
    loop=$(losetup --find --show "$1") || { echo unmountable; return; }
    if mount -t "$2" ${3:+-o "$3"} "$loop" /mnt/check 2>>"$work/$name.mount.log"; then
        state=$(state_of /mnt/check/Ord.txt)
        umount /mnt/check
    else
        state=unmountable
    fi
    losetup -d "$loop"
    echo "$state"
}

index=0
: >"$work/points"
printf '| file system | points replayed | whole old | whole new | anything else |\n' >"$work/table"
printf '|---|---|---|---|---|\n' >>"$work/table"
while read -r name _ make options check; do
    disk=/dev/ubd$(printf "\\x$(printf %x $((97 + 2 * index)))")
    log=/dev/ubd$(printf "\\x$(printf %x $((98 + 2 * index)))")
    index=$((index + 1))
    fstype=${name%%-*}
    options=${options#-}
    mkdir -p /mnt/check /mnt/$name

    # The run: the file system made through the log, an old list saved and flushed, then
    # the save of twenty new words, marked before it and once it has said it is done.
    dmsetup create "lw-$name" --table "0 $(blockdev --getsz "$disk") log-writes $disk $log" ||
        { fail "$name: no log-writes device"; continue; }
    ${make//:/ } "/dev/mapper/lw-$name" >/dev/null || { fail "$name: could not make it"; continue; }
    mount -t "$fstype" ${options:+-o "$options"} "/dev/mapper/lw-$name" "/mnt/$name"
    "$writer" "/mnt/$name/Ord.txt" b 1
    cp "/mnt/$name/Ord.txt" "$work/$name.old"
    # On the disk, not in its cache: sync(1) asks FAT for no flush of the disk's cache, an
    # fsync does (coreutils' sync of a file).
    sync
    sync "/mnt/$name/Ord.txt"
    dmsetup message "lw-$name" 0 mark old
    "$writer" "/mnt/$name/Ord.txt" a 1 || fail "$name: the save failed"
    dmsetup message "lw-$name" 0 mark saved
    cp "/mnt/$name/Ord.txt" "$work/$name.new"
    umount "/mnt/$name"
    dmsetup remove "lw-$name"
    cmp -s "$work/$name.old" "$work/$name.new" && fail "$name: the save changed nothing"

    # The replay: onto an empty disk up to the mark before the save, then one entry at a
    # time to the log's end, each point copied and read as it is and after its check.
    "$replay" list "$log" >"$work/$name.entries"
    old=$(awk '$5 == "old" { print $1 }' "$work/$name.entries")
    saved=$(awk '$5 == "saved" { print $1 }' "$work/$name.entries")
    last=$(tail -n 1 "$work/$name.entries" | cut -d ' ' -f 1)
    [ -n "$old" ] && [ -n "$saved" ] || { fail "$name: the log has no marks"; continue; }
    replayed=$work/$name.replayed
    point=$work/$name.point
    truncate -s 0 "$replayed"
    truncate -s "$(blockdev --getsize64 "$disk")" "$replayed"
    "$replay" apply "$log" "$replayed" 0 "$old"
    points=0 olds=0 news=0 others=""
    for ((entry = old; entry <= last; entry++)); do
        [ "$entry" -eq "$old" ] || "$replay" apply "$log" "$replayed" "$entry" "$entry"
        cp --sparse=always "$replayed" "$point"
        as_is=$(read_list "$point" "$fstype" "$options")
        cp --sparse=always "$replayed" "$point"
        if [ "$check" = - ]; then
            checked=$as_is
        else
            # The check repairs a copy that was not mounted first, as a computer's start
            # does; XFS's check wants the log replayed, which its mount did above.
            [ "$fstype" = xfs ] && read_list "$point" "$fstype" "$options" >/dev/null
            ${check//:/ } "$point" >>"$work/$name.check.log" 2>&1
            said=$?
            checked="$(read_list "$point" "$fstype" "$options") (its check said $said)"
        fi
        points=$((points + 1))
        after=""
        [ "$entry" -gt "$saved" ] && after=" after the save said it was done"
        echo "$name $entry $(sed -n "$((entry + 1))p" "$work/$name.entries" | cut -d ' ' -f 2): as mounted $as_is, after its check $checked$after" >>"$work/points"
        for state in "$as_is" "${checked%% *}"; do
            case $state in
            old) [ -z "$after" ] || fail "$name $entry: old$after" ;;
            new) ;;
            *) fail "$name $entry: $state" ;;
            esac
        done
        case $as_is in
        old) olds=$((olds + 1)) ;;
        new) news=$((news + 1)) ;;
        *) others+="$entry: $as_is; " ;;
        esac
        case ${checked%% *} in
        old | new) ;;
        *) others+="$entry after its check: ${checked%% *}; " ;;
        esac
    done
    printf '| %s | %d | %d | %d | %s |\n' "$name" "$points" "$olds" "$news" "${others:-none}" >>"$work/table"
    rm -f "$replayed" "$point"
done <"$work/filesystems"

echo "$status" >"$work/result"
