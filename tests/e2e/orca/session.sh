# Orca, Debian's screen reader, and the speech it makes, for the screen reader suites
# (orca_speech.sh on an X server of the suite's own, orca_wayland.sh on GNOME's Wayland
# session). Orca speaks Swedish through speech-dispatcher, whose only output module writes each
# utterance to a file instead of a sound card (capture.conf). Needs the caller's fail.
# shellcheck shell=bash

orca_session_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Prints the Debian package that the suites need and the machine lacks, if any.
orca_missing() {
    if [ ! -x /usr/bin/orca ]; then
        echo orca
    elif [ ! -x /usr/bin/speech-dispatcher ] ||
        [ ! -x /usr/lib/speech-dispatcher-modules/sd_generic ]; then
        echo speech-dispatcher
    elif ! /usr/bin/python3 -c 'import speechd' 2>/dev/null; then
        echo python3-speechd
    fi
}

# Orca and speech-dispatcher keep their settings and logs in WORK, and Orca its desktop
# settings in memory; each utterance is a line of $spoken. Starts speech-dispatcher.
orca_speech_start() { # WORK
    local work=$1
    mkdir -p "$work/home" "$work/speech/modules" "$work/orca"
    cp "$orca_session_dir/speechd.conf" "$work/speech/"
    cp "$orca_session_dir/capture.conf" "$work/speech/modules/"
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
}

# Orca's messages in Swedish, as a pupil has them (Python's gettext reads LANGUAGE, whatever
# locales the machine has). Its locale is C.UTF-8, which every Debian has, whatever the
# caller's: Orca asks speech-dispatcher for the language of its locale, and the capture knows
# what C.UTF-8 becomes (capture.conf). Orca's own log of every event (ORCA_DEBUG=FILE to keep
# it, $orca_log) also records each braille line it shows. Waits until Orca has said its first
# words.
orca_start() { # WORK
    local work=$1
    orca_log=${ORCA_DEBUG:-$work/orca-debug.log}
    LC_ALL=C.UTF-8 LANGUAGE=sv \
        /usr/bin/python3 "$orca_session_dir/launch_orca.py" "$work/orca" "$orca_log" \
        >"$work/orca.log" 2>&1 &
    for _ in $(seq 300); do [ -s "$spoken" ] && break; sleep 0.1; done
    [ -s "$spoken" ] || fail "Orca said nothing on starting"
    # Orca 48 speaks before it listens to the programs' events, and a program sends none that
    # nobody listens to: the round starts once Orca listens for a window's getting the focus,
    # as the accessibility bus's registry of listeners tells.
    local bus
    bus=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress | tr -d ' ')
    orca_listens() {
        dbus-send --bus="$bus" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/registry \
            org.a11y.atspi.Registry.GetRegisteredEvents | grep -qi '"window:activate'
    }
    for _ in $(seq 300); do orca_listens && break; sleep 0.1; done
    orca_listens || fail "Orca does not listen for a window's getting the focus"
    echo "Orca: $(cat "$spoken")"
}

# After the practice round (practice_round.table): what a braille display showed meanwhile,
# the word, the answer and a mark (on Where Am I), from Orca's record of every braille line it
# shows in its log, display or none. And since a Tab into a box selects nothing, no box's text
# was ever said to be selected ("markerad") or no longer selected ("Text avmarkerad").
orca_round_shown() {
    local shown
    for shown in "Ord 1 sjuk" "Svar 2 stjärna" "Rätta, rad 2: RÄTT"; do
        grep -q "BRAILLE LINE:.*$shown" "$orca_log" ||
            fail "the braille display never showed \"$shown\""
    done
    echo "braille: the word, the answer and a mark were shown"
    if grep -q "markerad" "$spoken"; then
        fail "Orca said that a box's text was selected: $(grep -o '[^.]*markerad' "$spoken" | head -3)"
    fi
}
