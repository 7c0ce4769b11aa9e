#!/usr/bin/python3
"""Presses the keys of each row of a table, one row after the other, with real key events
(xdotool), waits until the screen reader has said all it has to say, and checks what it said.

usage: speech_table.py SPOKEN ATSPI PROGRAM_PID < TABLE

SPOKEN is the file the speech output writes, one utterance a line; ATSPI is the test driver
tests/common/atspi.py, through which each row ends by asking the program over AT-SPI whether
it still answers; PROGRAM_PID is the program's process.

Each line of the table is

    what the row does | keys | what is said, in that order

with "#" starting a comment line. Keys are separated by spaces: an xdotool key name
("Tab", "space", "Return", "ctrl+Left"), NAME*N for N presses of one key, "type:TEXT" for
text typed key by key, "focus" for the window being given the keyboard focus, and
"answer:CALL" for a share that answers the call it held (tests/e2e/holdshare.cpp). What is
said is a list separated by ";" of what must be spoken after the row's keys, in that order,
each as whole words: "sjuk" is not found in "sju." nor "0" in "10". A "(once)" after one asks
that it be said exactly once; "-" checks nothing, for a row that only moves on.

Prints what was spoken for each row, and "N passed, N failed" at the end; exits 1 when a row
failed. A program that no longer answers fails its row and every row after it.
"""

import os
import re
import subprocess
import sys
import time

KEY_DELAY = 0.15  # between two presses, as a quick pupil
QUIET = 1.5  # the speech is over when the file has not grown for this long
QUIET_MISSING = 6  # the same while something expected has not been said yet
SETTLE_LIMIT = 30  # a bound on the waiting for speech, not a speed asked for
ANSWER_LIMIT = 30  # a program that has not answered an AT-SPI query by then is frozen


def spoken_lines(path):
    with open(path, encoding="utf-8", errors="replace") as spoken:
        return spoken.read().splitlines()


def said_since(path, before):
    return " ".join(" ".join(spoken_lines(path)[before:]).split())


def settle(path, before, expected):
    """Waits until the speech after the row's keys is over: quiet for QUIET seconds once all
    that is expected has been said, or for QUIET_MISSING seconds while something is missing,
    so that a slow machine is given time. Returns what was said and what is wrong, or None."""
    deadline = time.monotonic() + SETTLE_LIMIT
    size, quiet_since = -1, time.monotonic()
    while True:
        time.sleep(0.1)
        now = os.path.getsize(path)
        if now != size:
            size, quiet_since = now, time.monotonic()
        said = said_since(path, before)
        wrong = check(said, expected)
        quiet = time.monotonic() - quiet_since
        if quiet >= (QUIET if wrong is None else QUIET_MISSING) or time.monotonic() > deadline:
            return said, wrong


def chord(name):
    """Presses a key with its modifiers as a hand does: the modifiers down first, the key down
    and up, the modifiers up last. (xdotool's own "key ctrl+Left" lets go of Ctrl before Left,
    and a screen reader then hears a Left without Ctrl.)"""
    *modifiers, key = name.split("+")
    if modifiers:
        subprocess.run(["xdotool", "keydown", *modifiers], check=True)
        time.sleep(0.05)
    subprocess.run(["xdotool", "key", key], check=True)
    if modifiers:
        time.sleep(0.05)
        subprocess.run(["xdotool", "keyup", *reversed(modifiers)], check=True)


def press(keys, window):
    for key in keys.split():
        if key == "focus":
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        elif key.startswith("answer:"):
            # The share answers the call it holds (tests/e2e/holdshare.cpp).
            with open(os.environ["STAVLUNDA_HOLD_UNTIL"] + "." + key[7:], "w", encoding="utf-8"):
                pass
        elif key.startswith("type:"):
            # xdotool reads the text in the locale's encoding, whatever locale the suite runs in.
            subprocess.run(["xdotool", "type", "--delay", str(int(KEY_DELAY * 1000)), key[5:]],
                           check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
        else:
            name, _, count = key.partition("*")
            for _ in range(int(count or 1)):
                chord(name)
                time.sleep(KEY_DELAY)
        time.sleep(KEY_DELAY)


def whole(phrase):
    return re.compile(r"(?<!\w)" + re.escape(phrase) + r"(?!\w)")


def check(said, expected):
    """Returns what is wrong with what was said, or None."""
    position = 0
    for item in [part.strip() for part in expected.split(";")]:
        if item in ("", "-"):
            continue
        once = item.endswith("(once)")
        phrase = item[: -len("(once)")].strip() if once else item
        pattern = whole(phrase)
        found = pattern.search(said, position)
        if found is None:
            where = "" if pattern.search(said) is None else " in that order"
            return f"'{phrase}' was not said{where}"
        if once and len(pattern.findall(said)) != 1:
            return f"'{phrase}' was said {len(pattern.findall(said))} times, not once"
        position = found.end()
    return None


def answers(atspi, pid):
    """Whether the program still runs and answers a screen reader's question within
    ANSWER_LIMIT seconds; a question that fails at once (the bus busy) is asked again."""
    deadline = time.monotonic() + ANSWER_LIMIT
    while True:
        try:
            os.kill(pid, 0)
        except OSError:
            return False
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        try:
            subprocess.run(["/usr/bin/python3", atspi, "wait", "1"], timeout=left, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return True
        except subprocess.TimeoutExpired:
            return False
        except subprocess.CalledProcessError:
            time.sleep(1)


def main(argv):
    spoken, atspi, pid = argv[1], argv[2], int(argv[3])
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Stavlunda$"],
                            check=True, capture_output=True, text=True).stdout.split()[0]
    rows = [[column.strip() for column in line.split("|")]
            for line in sys.stdin if line.strip() and not line.lstrip().startswith("#")]
    passed = failed = 0
    for index, (what, keys, expected) in enumerate(rows):
        before = len(spoken_lines(spoken))
        press(keys, window)
        said, wrong = settle(spoken, before, expected)
        alive = answers(atspi, pid)
        if not alive:
            wrong = "the program no longer answers (frozen or ended)"
        if wrong is None:
            passed += 1
            print(f"ok    {what} [{keys}]: {said}")
        else:
            failed += 1
            print(f"FAIL  {what} [{keys}]: {wrong}; said: {said!r}")
        sys.stdout.flush()
        if not alive:
            for what, keys, _ in rows[index + 1:]:
                failed += 1
                print(f"FAIL  {what} [{keys}]: not run")
            break
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
