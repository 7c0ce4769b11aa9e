#!/usr/bin/env bash
# A save's round trips to an NFS server, against the floor's, and its time where every round
# trip takes 50 ms (a server across a town network). The server and its client run inside a
# user-mode Linux kernel, as in tests/netshare/nfs.sh, with the export on an ext4 image and the
# client's NFS 4.2 mount on 127.0.0.1; netem delays every packet. A round trip is an RPC,
# counted in the client's /proc/self/mountstats. Each row saves twenty words 1 and 1 + SAVES
# times in two runs of bench_save_calls, so the difference is what SAVES saves cost without
# what a process's first save learns once; the times are medians of those saves: the whole
# save, and until the user is told (the list replaced; the turn is let go after that).
# Rows: the program as a teacher (umask 002, a list of mode 0664, which the umask leaves
# whole), the program as root (umask 022, which takes the group's write from the new file,
# so its mode is set again), the floor: a durable replace with a turn, and the durable
# replace alone (bench/save_calls.cpp).
# Needs root and the share suites' packages (STAVLUNDA_TEST_SHARES=1 scripts/bench installs
# them); says so and does nothing without them.
# usage: roundtrips.sh BENCH_SAVE_CALLS [SAVES]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tests/common/uml_nfs.sh"
program=$(realpath "$1")
saves=${2:-8}

skip() {
    echo "round trips not counted: $*"
    exit 0
}
[ "$(id -u)" -eq 0 ] || skip "needs root (user-mode Linux runs the NFS server as its root)"
for command in linux /usr/sbin/rpc.nfsd /usr/sbin/exportfs /usr/sbin/mount.nfs /usr/sbin/rpcbind \
    modprobe mkfs.ext4 tc; do
    command -v "$command" >/dev/null || skip "$command missing; STAVLUNDA_TEST_SHARES=1 installs it"
done
modules=$(find /usr/lib/uml/modules -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -n "$modules" ] && [ -f "$modules/kernel/fs/nfsd/nfsd.ko" ] ||
    skip "user-mode Linux has no nfsd module here"
if ldd "$program" | grep -q libasan; then
    skip "AddressSanitizer cannot lay out its shadow memory inside user-mode Linux"
fi

work=$(mktemp -d /tmp/stavlunda-roundtrips.XXXXXX)
[ -n "${STAVLUNDA_KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
truncate -s 256M "$work/export.img"
mkfs.ext4 -q -F "$work/export.img"
mkdir -p "$work/modules/lib/modules" "$work/export" "$work/mount"
ln -s "$modules" "$work/modules/lib/modules/$(basename "$modules")"
cp "$program" "$work/bench_save_calls"

# PID 1 of the user-mode kernel: the server, the mount, then each row.
cat >"$work/init.sh" <<INIT
#!/bin/bash
exec 2>"$work/init.log"
set -x
trap 'poweroff -f' EXIT
set -e
$(uml_nfs_server_lines "$work/modules" "$work/export" sch_netem)
$(uml_nfs_export_lines "$work/export")
mount -t nfs -o vers=4.2 127.0.0.1:/ "$work/mount"
until touch "$work/mount/.ready" 2>/dev/null; do sleep 1; done
rm "$work/mount/.ready"
rpcs() { # every NFS call the client has made so far
    awk '/^device/ { nfs = / nfs4 / } nfs && /^[ \t]+[A-Z_]+: [0-9]+/ { sub(":", "", \$1); print \$1, \$2 }' \\
        /proc/self/mountstats
}
row() { # name, umask, then bench_save_calls's kind
    local name=\$1 mask=\$2 folder
    shift 2
    folder=$work/mount/\$(echo "\$name" | tr -c 'a-z0-9\n' _)
    mkdir -m 777 "\$folder"
    (umask "\$mask" && "$work/bench_save_calls" "\$folder/Ord.txt" 1 "\$@" >/dev/null)
    chmod 0664 "\$folder/Ord.txt"
    tc qdisc replace dev lo root netem delay 25ms
    rpcs >"$work/before"
    (umask "\$mask" && "$work/bench_save_calls" "\$folder/Ord.txt" 1 "\$@" >/dev/null)
    rpcs >"$work/between"
    (umask "\$mask" && "$work/bench_save_calls" "\$folder/Ord.txt" $((saves + 1)) "\$@") >"$work/times"
    rpcs >"$work/after"
    tc qdisc del dev lo root
    # (after - between) - (between - before): the calls of $saves saves.
    awk -v saves=$saves -v name="\$name" '
        FILENAME ~ /before\$/ { before[\$1] = \$2; next }
        FILENAME ~ /between\$/ { between[\$1] = \$2; next }
        { n = (\$2 - between[\$1]) - (between[\$1] - before[\$1]); if (n != 0) { calls[\$1] = n; total += n } }
        END {
            line = ""
            for (op in calls) line = line sprintf(" %s %.2g", op, calls[op] / saves)
            printf "%s: %.1f round trips per save;%s\n", name, total / saves, line
        }' "$work/before" "$work/between" "$work/after" >>"$work/result"
    whole=\$(tail -n $saves "$work/times" | cut -d' ' -f1 | sort -n | sed -n "$(( (saves + 1) / 2 ))p")
    told=\$(tail -n $saves "$work/times" | cut -d' ' -f2 | sort -n | sed -n "$(( (saves + 1) / 2 ))p")
    printf '%s: %.0f ms per save at 50 ms round trips, told after %.0f ms (medians of %d)\n' \
        "\$name" "\$whole" "\$told" $saves >>"$work/result"
}
row "Stavlunda, a teacher (umask 002)" 002
row "Stavlunda, as root (umask 022)" 022
row "floor: a durable replace with a turn" 022 replace-with-turn
row "floor: a durable replace" 022 replace
echo done >>"$work/result"
INIT
chmod 755 "$work/init.sh"
: >"$work/result"
# The kernel ends by itself; the timeout only guards against a hang.
timeout --kill-after=10 300 linux mem=1G rootfstype=hostfs rootflags=/ rw quiet \
    ubd0="$work/export.img" init="$work/init.sh" con0=fd:0,fd:1 con=null \
    </dev/null >"$work/console.log" 2>&1 || true
if ! grep -qx "done" "$work/result"; then
    echo "round trips not counted: the user-mode kernel stopped early" >&2
    tail -n 20 "$work/init.log" >&2
    exit 1
fi
grep -vx "done" "$work/result"
