#!/usr/bin/env bash
# Peak memory of one reading and of one save of the word list against the list's size: lists
# of 1, 2 and 4 MB (4 MB is the largest file taken for a list), other sections first and the
# twenty words last, on this computer's disk. Each operation runs alone in a process of its
# own (bench/list_memory.cpp), which prints how much its peak resident memory grew; the
# median of five runs of each is shown, and the save's growth beyond the reading's against
# the list's size: a save is to hold the list at most once more than a reading does.
# usage: listmemory.sh BENCH_LIST_MEMORY
set -euo pipefail
program=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '  %-6s %12s %12s %20s\n' list reading save "save - reading"
for megabytes in 1 2 4; do
    size=$((megabytes * 1024 * 1024 - 1024))
    "$program" make "$folder/Ord.txt" "$size"
    reading=$(for _ in 1 2 3 4 5; do "$program" read "$folder/Ord.txt"; done | median)
    saving=$(for round in 1 2 3 4 5; do "$program" save "$folder/Ord.txt" "$round"; done | median)
    printf '  %3d MB %9.1f MB %9.1f MB %11.1f MB (%.2f x the list)\n' "$megabytes" \
        "$(echo "$reading / 1024" | bc -l)" "$(echo "$saving / 1024" | bc -l)" \
        "$(echo "($saving - $reading) / 1024" | bc -l)" \
        "$(echo "($saving - $reading) * 1024 / $size" | bc -l)"
done
