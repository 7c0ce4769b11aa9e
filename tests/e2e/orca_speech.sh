#!/usr/bin/env bash
# What a blind pupil hears: the real program under Orca, Debian's screen reader, in an X server,
# session bus and accessibility bus of the test's own, driven with real keys. Orca speaks
# Swedish through speech-dispatcher, whose only output module writes each utterance to a file
# instead of a sound card (orca/capture.conf); the table below says, for each step of a round,
# what must be spoken. Every step ends with a question to the program over AT-SPI, so a step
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

skip() { echo "SKIP: $* is not installed (Debian package $*)"; exit 77; }
[ -x /usr/bin/orca ] || skip orca
[ -x /usr/bin/speech-dispatcher ] && [ -x /usr/lib/speech-dispatcher-modules/sd_generic ] ||
    skip speech-dispatcher
/usr/bin/python3 -c 'import speechd' 2>/dev/null || skip python3-speechd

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

# Orca and speech-dispatcher keep their settings and logs in the test's folder, and Orca its
# desktop settings in memory.
mkdir -p "$work/home" "$work/speech/modules" "$work/orca"
cp "$here/orca/speechd.conf" "$work/speech/"
cp "$here/orca/capture.conf" "$work/speech/modules/"
spoken="$work/spoken.txt"
: >"$spoken"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local"
export XDG_CACHE_HOME="$work/home/.cache" GSETTINGS_BACKEND=memory
export STAVLUNDA_SPOKEN="$spoken" SPEECHD_ADDRESS="unix_socket:$work/speech/socket"
speech-dispatcher --run-single --timeout 0 --config-dir "$work/speech" --log-dir "$work/speech" \
    --communication-method unix_socket --socket-path "$work/speech/socket" \
    >"$work/speech/out.log" 2>&1 &
for _ in $(seq 100); do [ -S "$work/speech/socket" ] && break; sleep 0.1; done
[ -S "$work/speech/socket" ] || fail "speech-dispatcher did not start: $(cat "$work/speech/out.log")"

"$work/stavlunda" >"$work/app.log" 2>&1 &
app_pid=$!
atspi wait 20 || fail "no window appeared"

# Orca's messages in Swedish, as a pupil has them (Python's gettext reads LANGUAGE, whatever
# locales the machine has). Its locale is C.UTF-8, which every Debian has, whatever the
# caller's: Orca asks speech-dispatcher for the language of its locale, and the capture knows
# what C.UTF-8 becomes (orca/capture.conf). Orca's own log of every event (ORCA_DEBUG=FILE to
# keep it) also records each braille line it shows.
orca_log=${ORCA_DEBUG:-$work/orca-debug.log}
LC_ALL=C.UTF-8 LANGUAGE=sv \
    /usr/bin/python3 "$here/orca/launch_orca.py" "$work/orca" "$orca_log" \
    >"$work/orca.log" 2>&1 &
for _ in $(seq 300); do [ -s "$spoken" ] && break; sleep 0.1; done
[ -s "$spoken" ] || fail "Orca said nothing on starting"
echo "Orca: $(cat "$spoken")"

# The words are sjuk, stjärna and fönster; the pupil writes sjuk, stjärna and fönstre. Tab
# runs through the word boxes, the answer boxes, the enabled "Rätta" buttons (row 1's, then
# "Avsluta", then the other rows'), "Börja Om", the "Visa igen" buttons, "Nya ord", "Spara
# ord" and the two counters.
/usr/bin/python3 "$here/orca/speech_table.py" "$spoken" "$XSESSION_COMMON/atspi.py" "$app_pid" \
    <<'TABLE' || fail "Orca did not say what a pupil must hear"
# what the row does                    | keys          | what is said, in that order
the window gets the focus             | focus         | Stavlunda ; Ord 1 ; sjuk
back to the last box, a counter       | shift+Tab     | Antal fel ; 0
on to the first word box again        | Tab           | Ord 1 ; sjuk
through the other word boxes          | Tab*19        | Ord 20
Tab into answer box 1 hides word 1    | Tab           | Svar 1
typing sjuk                           | type:sjuk     | s ; j ; u ; k
Tab into answer box 2 hides word 2    | Tab           | Svar 2
typing stjärna                        | type:stjärna  | s ; t ; j ; ä ; r ; n ; a
back into answer box 1, read whole    | shift+Tab     | Svar 1 ; sjuk
into answer box 2, read whole         | Tab           | Svar 2 ; stjärna
Ctrl+Left in a box with text          | ctrl+Left     | stjärna
Ctrl+Right in a box with text         | ctrl+Right    | stjärna
Tab into answer box 3, typing fönstre | Tab type:fönstre | Svar 3 ; f ; ö ; n ; s ; t ; r ; e
on to row 1's Rätta                   | Tab*18        | Rätta, rad 1
Space on Rätta, right                 | space         | RÄTT (once)
on to row 2's Rätta                   | Tab*2         | Rätta, rad 2
Enter on Rätta, right                 | Return        | RÄTT (once)
Where Am I on a row marked RÄTT       | KP_Enter      | Rätta, rad 2 ; RÄTT
Orca reads the title bar              | Insert+KP_Enter | Stavlunda
on to row 3's Rätta                   | Tab           | Rätta, rad 3
Space on Rätta, wrong                 | space         | FEL (once)
on to row 1's Visa igen               | Tab*2         | Visa igen, rad 1
Visa igen shows the word              | space         | sjuk
on to the first counter               | Tab*22        | Antal rätt ; 2
back to "Nya ord"                     | shift+Tab*2   | Nya ord
"Nya ord" is told                     | space         | skrivas om nu (once)
on to "Spara ord"; the save is told   | Tab space     | Spara ord ; Orden är sparade (once)
back to "Börja Om", past "Visa igen"  | shift+Tab*22  | Börja om
"Börja Om" is told                    | space         | Bladet är tömt (once)
TABLE

# What a braille display showed meanwhile: the word, the answer and a mark (on Where Am I).
# Orca keeps a record of every braille line it shows in its own log, display or none.
for shown in "Ord 1 sjuk" "Svar 2 stjärna" "Rätta, rad 2: RÄTT"; do
    grep -q "BRAILLE LINE:.*$shown" "$orca_log" ||
        fail "the braille display never showed \"$shown\""
done
echo "braille: the word, the answer and a mark were shown"

# A Tab into a box selects nothing, so no box's text is ever said to be selected ("markerad")
# or no longer selected ("Text avmarkerad").
if grep -q "markerad" "$spoken"; then
    fail "Orca said that a box's text was selected: $(grep -o '[^.]*markerad' "$spoken" | head -3)"
fi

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
