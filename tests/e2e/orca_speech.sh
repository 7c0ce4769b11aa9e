#!/usr/bin/env bash
# What a blind pupil hears: the real program under Orca, Debian's screen reader, in an X server,
# session bus and accessibility bus of the test's own, driven with real keys. Orca speaks
# Swedish through speech-dispatcher, whose only output module writes each utterance to a file
# instead of a sound card (orca/capture.conf); a table says, for each step of a practice round,
# what must be spoken (orca/practice_round.table, which orca_wayland.sh goes through on GNOME's
# Wayland session too). Every step ends with a question to the program over AT-SPI, so a step
# that freezes it fails. Then what a braille display showed, from Orca's own record of each
# braille line.
#
# Then the program again, with a share that holds its start's reading and a save's rename
# (HOLDSHARE, preloaded): what is said while it waits, and when the share answers.
#
# usage: orca_speech.sh PROGRAM [HOLDSHARE]
# Exits 77 (skipped) when Orca or speech-dispatcher is not installed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/orca/session.sh"
missing=$(orca_missing)
[ -z "$missing" ] || { echo "SKIP: $missing is not installed (Debian package $missing)"; exit 77; }

source "$here/../common/xsession.sh"
xsession_enter "$@"
program=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in app.log orca.log speech/speech-dispatcher.log; do
        [ -s "$work/$log" ] && sed "s|^|$log: |" "$work/$log" | tail -n 40 >&2
    done
    exit 1
}

cp "$program" "$work/stavlunda"
cp "$here/orca/Ord.txt" "$work/Ord.txt" # sjuk, stjärna, fönster

xsession_start "$work"
xsession_accessibility
setxkbmap se # å, ä and ö are typed as keys

orca_speech_start "$work"

"$work/stavlunda" >"$work/app.log" 2>&1 &
app_pid=$!
atspi wait 20 || fail "no window appeared"

orca_start "$work"

# A practice round, then what a braille display showed meanwhile.
/usr/bin/python3 "$here/orca/speech_table.py" "$spoken" "$XSESSION_COMMON/atspi.py" "$app_pid" \
    <"$here/orca/practice_round.table" || fail "Orca did not say what a pupil must hear"
orca_round_shown

kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true

[ -n "${2:-}" ] || exit 0
# A sanitizer's runtime must come first among the preloaded libraries.
preload=$2
asan=$(ldd "$program" | sed -n 's/.*\(libasan[^ ]*\) => \([^ ]*\).*/\2/p')
[ -z "$asan" ] || preload="$asan:$preload"
export STAVLUNDA_HOLD_UNTIL="$work/answered"
cp "$here/orca/Ord.txt" "$work/Ord.txt" # as it was before the first part's save
STAVLUNDA_HOLD="read rename" LD_PRELOAD="$preload" "$work/stavlunda" >"$work/app.log" 2>&1 &
app_pid=$!
atspi wait 20 || fail "no window appeared while the share held the reading"

# The focus starts in word box 1; "Nya ord" is four boxes back, past the counters and "Spara
# ord". The window waits for the held save for its bound and a second, then says so.
/usr/bin/python3 "$here/orca/speech_table.py" "$spoken" "$XSESSION_COMMON/atspi.py" "$app_pid" \
    <<'TABLE' || fail "Orca did not say what a teacher must hear about a share that waits"
# what the row does                    | keys          | what is said, in that order
the window while the list is read      | focus         | Stavlunda ; läses fortfarande in
the share answers the reading          | answer:read   | Ordlistan är inläst
back to "Nya ord"                      | shift+Tab*4   | Nya ord
"Nya ord", then on to "Spara ord"      | space Tab     | Spara ord
"Spara ord", held; Where Am I speaks   | space KP_Enter | Spara ord
the window says the save still waits   |               | inte sparade än
the message closed                     | Return        | -
the share answers: the end is said     | answer:rename | sparade nu
TABLE

kill "$app_pid" 2>/dev/null || true
