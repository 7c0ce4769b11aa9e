#!/usr/bin/env bash
# Start-up of the real program against the floor (bench/floor.cpp), alternately under one
# Xvfb: time from process start to the window's first painted frame, and peak memory (VmHWM)
# once idle. Prints the medians and the ratios program/floor; then the program with word lists
# of 1, 10 and 100 MB, to show how start-up grows with the file.
#
# usage: startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd) runs=${2:-15}
program=$build/window/stavlunda
floor=$build/bench/stavlunda_floor
shim=$build/bench/libstavlunda_first_frame.so

work=$(mktemp -d)
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# The program with the starter list beside it, as installed.
mkdir "$work/program"
cp "$program" "$work/program/stavlunda"
cp "$(dirname "$0")/../packaging/Ord.txt" "$work/program/Ord.txt"

# Prints "microseconds-to-first-frame peak-kB" for one start of the given executable.
measure() {
    local frame_file=$work/frame pid start frame
    rm -f "$frame_file"
    start=${EPOCHREALTIME/./}
    STAVLUNDA_FRAME_FILE=$frame_file LD_PRELOAD=$shim "$1" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 2000); do [ -s "$frame_file" ] && break; sleep 0.005; done
    [ -s "$frame_file" ] || { echo "no frame from $1" >&2; kill "$pid"; exit 1; }
    frame=$(( $(cat "$frame_file") / 1000 ))
    sleep 1 # idle
    local peak
    peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$((frame - start)) $peak"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure "$work/program/stavlunda" >/dev/null # warm the caches
measure "$floor" >/dev/null
: >"$work/program.txt"
: >"$work/floor.txt"
for _ in $(seq "$runs"); do
    measure "$work/program/stavlunda" >>"$work/program.txt"
    measure "$floor" >>"$work/floor.txt"
done

p_time=$(cut -d' ' -f1 "$work/program.txt" | median)
f_time=$(cut -d' ' -f1 "$work/floor.txt" | median)
p_mem=$(cut -d' ' -f2 "$work/program.txt" | median)
f_mem=$(cut -d' ' -f2 "$work/floor.txt" | median)
echo "start-up, median of $runs runs each"
printf '  %-8s first frame %7.1f ms   peak memory %7.1f MB\n' \
    program "$(echo "$p_time / 1000" | bc -l)" "$(echo "$p_mem / 1024" | bc -l)" \
    floor "$(echo "$f_time / 1000" | bc -l)" "$(echo "$f_mem / 1024" | bc -l)"
printf '  ratio    first frame %7.3f      peak memory %7.3f\n' \
    "$(echo "$p_time / $f_time" | bc -l)" "$(echo "$p_mem / $f_mem" | bc -l)"

echo "start-up with a large word list (other sections before [Ord]), median of 5 runs"
for megabytes in 1 10 100; do
    mkdir -p "$work/large"
    cp "$program" "$work/large/stavlunda"
    awk -v size=$((megabytes * 1024 * 1024)) 'BEGIN {
        filler = sprintf("%200s", ""); gsub(/ /, "f", filler)
        for (n = 0; written < size; n++) {
            line = "[Avsnitt" n "]\r\n1=inte\r\nfyllnad=" filler "\r\n"
            printf "%s", line; written += length(line)
        }
        printf "[Ord]\r\n1=hus\r\n" }' >"$work/large/Ord.txt"
    : >"$work/large.txt"
    for _ in 1 2 3 4 5; do measure "$work/large/stavlunda" >>"$work/large.txt"; done
    printf '  %3d MB   first frame %7.1f ms   peak memory %7.1f MB\n' "$megabytes" \
        "$(cut -d' ' -f1 "$work/large.txt" | median | awk '{ print $1 / 1000 }')" \
        "$(cut -d' ' -f2 "$work/large.txt" | median | awk '{ print $1 / 1024 }')"
done

# Instructions to the first frame, which do not depend on how busy the machine is.
if command -v valgrind >/dev/null; then
    instructions() {
        local out=$work/callgrind
        rm -rf "$out" && mkdir "$out"
        (cd "$(dirname "$1")" && STAVLUNDA_EXIT_AT_FIRST_FRAME=1 LD_PRELOAD=$shim \
            valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$1" >/dev/null 2>&1) || true
        awk '/^summary:/ { print $2 }' "$out/cg.1"
    }
    p_ins=$(instructions "$work/program/stavlunda")
    f_ins=$(instructions "$floor")
    echo "instructions to the first frame (callgrind)"
    printf '  program %6.1f M   floor %6.1f M   ratio %5.3f\n' "$(echo "$p_ins / 1000000" | bc -l)" \
        "$(echo "$f_ins / 1000000" | bc -l)" "$(echo "$p_ins / $f_ins" | bc -l)"
fi
