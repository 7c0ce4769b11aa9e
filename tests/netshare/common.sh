# Shared by the share scripts: skipping, the teachers' accounts, and tidying up whatever was
# started, also when a step fails.
# shellcheck shell=bash

readonly SKIP=77 # CTest's SKIP_RETURN_CODE for these tests
readonly TEACHERS_GROUP=stavlunda-larare
readonly TEACHER1=stavlunda-t1
readonly TEACHER2=stavlunda-t2

skip() {
    echo "SKIPPED: $*"
    exit "$SKIP"
}

need_root_and_fuse() {
    [ "$(id -u)" -eq 0 ] || skip "needs root (a server on 127.0.0.1, FUSE mounts, two accounts)"
    [ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
    command -v fusermount3 >/dev/null || skip "fusermount3 missing (Debian: fuse3)"
}

need_commands() { # package, then the commands it brings
    local package=$1
    shift
    local command
    for command in "$@"; do
        command -v "$command" >/dev/null || [ -x "$command" ] ||
            skip "$command missing (Debian: $package)"
    done
}

# Steps run in reverse order on exit, whatever the exit.
CLEANUP=()
on_exit() { CLEANUP=("$*" "${CLEANUP[@]}"); }
run_cleanup() {
    local step
    for step in "${CLEANUP[@]}"; do
        eval "$step" >/dev/null 2>&1 || echo "could not tidy up: $step" >&2
    done
}
trap run_cleanup EXIT
trap 'exit 1' INT TERM

WORK=$(mktemp -d /tmp/stavlunda-netshare.XXXXXX)
chmod 755 "$WORK"
on_exit "rm -rf '$WORK'"

# Two teachers in one group, for the group folder; removed again at the end.
make_teachers() {
    groupadd "$TEACHERS_GROUP" || skip "cannot add the group $TEACHERS_GROUP"
    on_exit "groupdel '$TEACHERS_GROUP'"
    local teacher
    for teacher in "$TEACHER1" "$TEACHER2"; do
        useradd --no-create-home --home-dir "$WORK" --shell /bin/sh --user-group \
            --groups "$TEACHERS_GROUP" "$teacher" || skip "cannot add the user $teacher"
        on_exit "wait_for_no_processes_of '$teacher'; userdel --force '$teacher'; groupdel '$teacher' || true"
        usermod -p '*' "$teacher" # no password, but not locked: a key may log in
    done
}

# The export: a folder for every user (root on both mounts), and a group folder without the
# set-group-ID bit, as a school sets it up; in it a folder that everyone may write but where
# only a file's owner may remove it (sticky, as /tmp).
make_export() {
    EXPORT=$WORK/export
    mkdir -p "$EXPORT/lista" "$EXPORT/grupp/alla"
    chmod 777 "$EXPORT/lista"
    chgrp "$TEACHERS_GROUP" "$EXPORT/grupp"
    chmod 2775 "$EXPORT/grupp"
    chmod g-s "$EXPORT/grupp"
    chmod 1777 "$EXPORT/grupp/alla"
}

# A server's sessions for a teacher end shortly after the mount that opened them.
wait_for_no_processes_of() {
    local tries
    for tries in $(seq 50); do
        pgrep -u "$1" >/dev/null || return 0
        sleep 0.1
    done
}

# Unmounts, waiting for files still open to close; lazily as a last resort.
unmount() {
    local tries
    for tries in $(seq 50); do
        fusermount3 -u "$1" 2>/dev/null && break
        sleep 0.1
    done
    mountpoint -q "$1" && fusermount3 -u -z "$1"
    rmdir "$1"
}
unmount_later() { on_exit "unmount '$1'"; }

# Waits (up to ten seconds) for a mount to answer.
wait_for_mount() {
    local tries
    for tries in $(seq 100); do
        mountpoint -q "$1" && ls "$1" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "the mount $1 did not come up" >&2
    return 1
}

run_suite() { # tst_netshare, profile_writer, name
    NETSHARE_NAME=$3 NETSHARE_PROFILE_WRITER=$2 "$1"
}
