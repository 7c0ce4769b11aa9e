#!/usr/bin/env bash
# A save's system calls on this computer's disk, against the floor: a durable replace (make
# the temporary file, write it, flush it, close it, rename it over the list, open the folder,
# flush it, close it: 8) with a turn (the lock file made, written and removed: 3), 11 in all.
# The last of three saves is counted: the first also learns the host name, the boot and the
# filesystem.
# usage: syscalls.sh BENCH_SAVE_CALLS
set -euo pipefail
program=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
# A list of twenty words, as every save but a teacher's first finds one.
"$program" "$folder/Ord.txt" 1 >/dev/null
strace -f -qq -o "$folder/trace" "$program" "$folder/Ord.txt" 3 >/dev/null
# The calls between the third and the fourth getppid() marker (bench/save_calls.cpp), by name.
awk '/getppid\(\)/ { marker++; next } marker == 3 { sub(/^[0-9]+ +/, ""); sub(/\(.*/, ""); print }' \
    "$folder/trace" >"$folder/calls"
calls=$(wc -l <"$folder/calls")
floor=11
echo "system calls per save: $calls, floor $floor, ratio $(echo "scale=2; $calls / $floor" | bc)"
echo "the save's calls:"
sort "$folder/calls" | uniq -c | sort -rn
