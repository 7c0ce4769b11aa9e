#!/usr/bin/env bash
# Drives the real program in a real X server as a pupil and a teacher would: a practice round,
# a new word saved with "Spara ord", then "Avsluta". Checks the word list's bytes and that the
# process has ended, and leaves a screenshot of the window.
#
# usage: practice_round.sh PROGRAM FIXTURE_DIR SCREENSHOT
set -euo pipefail
program=$1 fixtures=$2 screenshot=$3

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/app.log" ] && sed "s/^/program: /" "$work/app.log" >&2
    exit 1
}

# The program's word list is the Ord.txt beside it.
cp "$program" "$work/stavlunda"
cp "$fixtures/Ord.txt" "$work/Ord.txt"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# A Swedish keyboard, so that å, ä and ö are typed as keys rather than remapped.
setxkbmap se

"$work/stavlunda" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Stavlunda$' | head -n1) ||
    fail "no window appeared"
# There is no window manager to hand out the focus.
xdotool windowfocus --sync "$window"

# Pixel centres of the controls, from their places in the window.
answer_box() { xdotool mousemove --window "$window" 388 $((32 + 24 * ($1 - 1))) click 1; }
check_button() { xdotool mousemove --window "$window" 520 $((24 * $1 + 8)) click 1; }
bottom_button() { xdotool mousemove --window "$window" "$1" 524 click 1; }
type_text() { xdotool type --delay 30 "$1"; }

answer_box 1 && type_text "hus" && check_button 1
answer_box 2 && type_text "båt" && check_button 2
answer_box 3 && type_text "öga" && check_button 3
sleep 0.5
import -window "$window" "$screenshot" || fail "no screenshot"

bottom_button 152                                            # "Nya ord"
xdotool mousemove --window "$window" 256 32 click 1           # "Visa igen" shows word 1
xdotool mousemove --window "$window" 112 32 click 1           # word box 1
xdotool key ctrl+a && type_text "älg"
bottom_button 240                                            # "Spara ord"

expected=$(mktemp -p "$work")
{
    printf '[Ord]\r\n1=\xe4lg\r\n2=B\xe5t\r\n3=\xf6ga\r\n'
    for k in $(seq 4 20); do printf '%d=-\r\n' "$k"; done
    printf '\r\n; L\xe4rarens anteckningar\r\n[Vecka]\r\nnummer=51\r\n'
} > "$expected"
# The save runs in the program's own time; give a slow disk a while.
for _ in $(seq 100); do cmp -s "$expected" "$work/Ord.txt" && break; sleep 0.1; done
cmp "$expected" "$work/Ord.txt" || {
    od -c "$work/Ord.txt" | head -20 >&2
    fail "Ord.txt does not hold what was saved"
}

bottom_button 600                                            # "Avsluta"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end on Avsluta"
wait "$app_pid" || fail "the program ended with status $?: $(cat "$work/app.log")"
app_pid=""
cmp "$expected" "$work/Ord.txt" || fail "Avsluta wrote to Ord.txt"
echo "1 passed, 0 failed"
