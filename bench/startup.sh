#!/usr/bin/env bash
# Start-up of the real program against the floor (bench/floor.cpp: the same window at start,
# written in plain Qt), under one Xvfb and one session bus, as on a desktop. First checks that
# the two windows draw the same pixels; then starts them alternately and takes, for each start,
# the time from process start to the window's first frame sent to the X server, the CPU time
# used by then, peak memory (VmHWM) once idle and the peak virtual size (VmPeak: the reading's
# thread is to bring no malloc arena of its own); then counts instructions to the first frame
# under callgrind. Prints the medians and program/floor for each. Last, the program with word
# lists of 1, 2 and 4 MB (just under the largest file taken for a list), to show how start-up
# grows with the file.
#
# usage: startup.sh BUILD_DIR [ROUNDS]
#   ROUNDS (default 60) starts of each, alternating; STAVLUNDA_BENCH_CALLGRIND_RUNS (default 5)
#   callgrind runs of each.
set -euo pipefail

# A desktop has a session bus; without one, libdbus would fork dbus-launch at every start while
# the program waits. The shared session helper gives the benchmark its own, and its own Xvfb,
# and ends everything it started when the benchmark ends.
source "$(dirname "${BASH_SOURCE[0]}")/../tests/common/xsession.sh"
xsession_enter "$@"

build=$(cd "$1" && pwd) rounds=${2:-60} callgrind_runs=${STAVLUNDA_BENCH_CALLGRIND_RUNS:-5}
program=$build/window/stavlunda
floor=$build/bench/stavlunda_floor
shim=$build/bench/libstavlunda_first_frame.so

work=$(mktemp -d)
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
xsession_start "$work"

# The program with the starter list beside it, as installed.
mkdir "$work/program"
cp "$program" "$work/program/stavlunda"
cp "$(dirname "$0")/../packaging/Ord.txt" "$work/program/Ord.txt"

# Starts the given executable and waits for its first frame: sets $app and
# $frame ("WALL-ns CPU-ns" at the first frame).
start() {
    local frame_file=$work/frame
    rm -f "$frame_file"
    STAVLUNDA_FRAME_FILE=$frame_file LD_PRELOAD=$shim "$1" >/dev/null 2>&1 &
    app=$!
    for _ in $(seq 2000); do [ -s "$frame_file" ] && break; sleep 0.005; done
    [ -s "$frame_file" ] || { echo "no frame from $1" >&2; exit 1; }
    frame=$(cat "$frame_file")
}

stop() {
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=""
}

# The same pixels, or the ratios below would compare different windows.
screenshot() {
    start "$1"
    sleep 1 # idle
    import -window root "$2"
    stop
}
screenshot "$work/program/stavlunda" "$work/program.png"
screenshot "$floor" "$work/floor.png"
if ! differing=$(compare -metric AE "$work/program.png" "$work/floor.png" "$work/diff.png" 2>&1); then
    cp "$work/program.png" "$work/floor.png" "$work/diff.png" "$build/bench/"
    echo "the floor's window differs from the program's in $differing pixels;" \
        "see $build/bench/{program,floor,diff}.png" >&2
    exit 1
fi
echo "the program's and the floor's windows at start: the same pixels"

# Prints "microseconds-to-first-frame cpu-microseconds peak-kB virtual-peak-kB" for one start.
measure() {
    local begin=${EPOCHREALTIME/./} wall cpu peak virtual
    start "$1"
    read -r wall cpu <<<"$frame"
    sleep 1 # idle
    peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$app/status")
    virtual=$(awk '/^VmPeak/ { print $2 }' "/proc/$app/status")
    stop
    echo "$((wall / 1000 - begin)) $((cpu / 1000)) $peak $virtual"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { cut -d' ' -f"$1" "$2" | median; }

measure "$work/program/stavlunda" >/dev/null # warm the caches
measure "$floor" >/dev/null
: >"$work/program.txt"
: >"$work/floor.txt"
for _ in $(seq "$rounds"); do
    measure "$work/program/stavlunda" >>"$work/program.txt"
    measure "$floor" >>"$work/floor.txt"
done

echo "start-up, median of $rounds alternating starts each (wall and CPU time: noisy)"
printf '  %-24s %10s %10s %8s\n' "" program floor ratio
row() { # label, column, divisor, unit
    local p f
    p=$(column "$2" "$work/program.txt") f=$(column "$2" "$work/floor.txt")
    printf '  %-24s %7.1f %-2s %7.1f %-2s %8.3f\n' "$1" "$(echo "$p / $3" | bc -l)" "$4" \
        "$(echo "$f / $3" | bc -l)" "$4" "$(echo "$p / $f" | bc -l)"
}
row "first frame, wall time" 1 1000 ms
row "CPU time to first frame" 2 1000 ms
row "peak memory once idle" 3 1024 MB
row "peak virtual size" 4 1024 MB

# Instructions to the first frame, which do not depend on how busy the machine is. With
# --fair-sched the threads (the accessibility bridge's D-Bus thread) take turns in a fixed
# order, so the count does not depend on which of them ran first. Fontconfig's loading of its
# configuration is the same work in both, but its string comparisons take more or fewer
# instructions with where the heap happens to put the strings (up to 0.4 M from one build to
# the next), so the count less that part is given too.
if command -v valgrind >/dev/null; then
    instructions() { # prints "total less-fontconfig-configuration"
        local out=$work/callgrind total configuration
        rm -rf "$out" && mkdir "$out"
        (cd "$(dirname "$1")" && STAVLUNDA_EXIT_AT_FIRST_FRAME=1 LD_PRELOAD=$shim timeout 300 \
            valgrind --tool=callgrind --fair-sched=yes --callgrind-out-file="$out/cg" "$1" \
            >/dev/null 2>&1) || true
        total=$(awk '/^summary:/ { print $2 }' "$out/cg")
        configuration=$(callgrind_annotate --inclusive=yes --threshold=100 "$out/cg" 2>/dev/null |
            awk '!found { for (i = 2; i <= NF; i++) if ($i == "???:FcInitLoadConfigAndFonts") {
                found = 1; gsub(",", "", $1); print $1 } }')
        echo "$total $((total - ${configuration:-0}))"
    }
    : >"$work/program-ins.txt"
    : >"$work/floor-ins.txt"
    for _ in $(seq "$callgrind_runs"); do
        instructions "$work/program/stavlunda" >>"$work/program-ins.txt"
        instructions "$floor" >>"$work/floor-ins.txt"
    done
    echo "instructions to the first frame (callgrind), median of $callgrind_runs runs each"
    instructions_row() { # label, column
        local p f
        p=$(column "$2" "$work/program-ins.txt") f=$(column "$2" "$work/floor-ins.txt")
        printf '  %-34s %7.2f M  %7.2f M  %8.4f\n' "$1" "$(echo "$p / 1000000" | bc -l)" \
            "$(echo "$f / 1000000" | bc -l)" "$(echo "$p / $f" | bc -l)"
    }
    instructions_row "all" 1
    instructions_row "less fontconfig's configuration" 2
else
    echo "valgrind is not installed, so no instruction counts (scripts/bench installs it)" >&2
fi

echo "start-up with a large word list (other sections before [Ord]), median of 5 starts"
for megabytes in 1 2 4; do
    mkdir -p "$work/large"
    cp "$program" "$work/large/stavlunda"
    # Less a line and the words, so that 4 MB stays a list.
    awk -v size=$((megabytes * 1024 * 1024 - 300)) 'BEGIN {
        filler = sprintf("%200s", ""); gsub(/ /, "f", filler)
        for (n = 0; written < size; n++) {
            line = "[Avsnitt" n "]\r\n1=inte\r\nfyllnad=" filler "\r\n"
            printf "%s", line; written += length(line)
        }
        printf "[Ord]\r\n1=hus\r\n" }' >"$work/large/Ord.txt"
    : >"$work/large.txt"
    for _ in 1 2 3 4 5; do measure "$work/large/stavlunda" >>"$work/large.txt"; done
    printf '  %3d MB   first frame %7.1f ms   peak memory %7.1f MB\n' "$megabytes" \
        "$(column 1 "$work/large.txt" | awk '{ print $1 / 1000 }')" \
        "$(column 3 "$work/large.txt" | awk '{ print $1 / 1024 }')"
done
