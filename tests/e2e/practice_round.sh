#!/usr/bin/env bash
# Drives the real program in a real X server, with no window manager, as a pupil and a teacher
# would: a practice round, a new word saved with "Spara ord", then "Avsluta". Controls are
# found by their accessible names, as a screen reader finds them. Checks what AT-SPI reads of
# the marks, the word list's bytes and that the process has ended, and leaves a screenshot.
# With a scale factor, the program runs at that scale (QT_SCALE_FACTOR), and every click by
# position goes where AT-SPI says the control is.
#
# usage: practice_round.sh PROGRAM FIXTURE_DIR SCREENSHOT [SCALE]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common/xsession.sh"
xsession_enter "$@"
program=$1 fixtures=$2 screenshot=$3 scale=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/app.log" ] && sed "s/^/program: /" "$work/app.log" >&2
    exit 1
}

# The program's word list is the Ord.txt beside it.
cp "$program" "$work/stavlunda"
cp "$fixtures/Ord.txt" "$work/Ord.txt"

xsession_start "$work"
xsession_accessibility
# A Swedish keyboard, so that å, ä and ö are typed as keys rather than remapped.
setxkbmap se
[ -z "$scale" ] || export QT_SCALE_FACTOR=$scale

"$work/stavlunda" >"$work/app.log" 2>&1 &
app_pid=$!
atspi wait 20 || fail "no window appeared"
window=$(xdotool search --onlyvisible --name '^Stavlunda$' | head -n1) || fail "no X window"
# The dock matches the window to its desktop entry (StartupWMClass) by the class.
[ "$(xprop -id "$window" WM_CLASS)" = 'WM_CLASS(STRING) = "stavlunda", "Stavlunda"' ] ||
    fail "the dock would not know the window: $(xprop -id "$window" WM_CLASS)"

# xdotool reads its text in the locale's encoding; the program runs in whatever locale the
# suite was given, C included.
type_text() { LC_ALL=C.UTF-8 xdotool type --delay 30 "$1"; }
# What a screen reader reads of a control.
reads() { atspi read "$1"; }

# The very first click goes to a window that nothing has activated: it must still hide the word.
atspi showing "Ord 1" || fail "word 1 is not shown at start"
click "Svar 1"
! atspi showing "Ord 1" || fail "the first click into answer box 1 left word 1 visible"
type_text "hus" && click "Rätta, rad 1"
click "Svar 2" && type_text "båt" && click "Rätta, rad 2"
click "Svar 3" && type_text "öga" && click "Rätta, rad 3"
# Each result is read together with its row.
reads "Resultat, rad 1: RÄTT" >/dev/null || fail "row 1's mark does not read RÄTT"
reads "Resultat, rad 2: FEL" >/dev/null || fail "row 2's mark does not read FEL"
reads "Resultat, rad 4" >/dev/null || fail "row 4's empty mark does not read as empty"
[ "$(reads "Antal rätt")" = "Antal rätt 2" ] || fail "the counter reads '$(reads "Antal rätt")'"
sleep 0.5
import -window "$window" "$screenshot" || fail "no screenshot"

click "Nya ord"
click "Visa igen, rad 1"
reads "Resultat, rad 1" >/dev/null || fail "row 1's mark is not read as empty after Visa igen"
click "Ord 1"
xdotool key ctrl+a && type_text "älg"
click "Spara ord"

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

click "Avsluta"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end on Avsluta"
wait "$app_pid" || fail "the program ended with status $?: $(cat "$work/app.log")"
cmp "$expected" "$work/Ord.txt" || fail "Avsluta wrote to Ord.txt"
echo "1 passed, 0 failed"
