#!/usr/bin/python3
"""Presses the keys of each row of a table, one row after the other, with real key events,
waits until the screen reader has said all it has to say, and checks what it said.

usage: speech_table.py [--keys xdotool|gnome-shell] SPOKEN ATSPI PROGRAM_PID < TABLE

SPOKEN is the file the speech output writes, one utterance a line; ATSPI is the test driver
tests/common/atspi.py, through which each row ends by asking the program over AT-SPI whether
it still answers; PROGRAM_PID is the program's process.

The keys come from xdotool on an X server (its XTEST), or, on GNOME's Wayland session, where
no client may send another one keys, from a virtual keyboard of the shell's own, made and
pressed through its Eval call (which the suite's extension allows, tests/window/
desktop_gnome.sh): its keys pass through mutter as a keyboard's do, and so reach the shell's
watch on the keyboard, through which alone Orca hears its own commands there.

Each line of the table is

    what the row does | keys | what is said, in that order

with "#" starting a comment line. Keys are separated by spaces: an X key name ("Tab",
"space", "Return", "KP_Enter", "ctrl+Left", "Insert+KP_Enter"), NAME*N for N presses of one key, "type:TEXT" for
text typed key by key, "focus" for the window being given the keyboard focus, and
"answer:CALL" for a share that answers the call it held (tests/e2e/holdshare.cpp). What is
said is a list separated by ";" of what must be spoken after the row's keys, in that order,
each as whole words: "sjuk" is not found in "sju." nor "0" in "10". A "(once)" after one asks
that it be said exactly once; "-" checks nothing, for a row that only moves on.

Prints what was spoken for each row, and "N passed, N failed" at the end; exits 1 when a row
failed. A program that no longer answers fails its row and every row after it.
"""

import json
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


class Xdotool:
    """Keys through the X server's XTEST, and the focus as a window manager gives it."""

    def __init__(self):
        self.window = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Stavlunda$"],
            check=True, capture_output=True, text=True).stdout.split()[0]

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True)

    def key(self, name, down):
        subprocess.run(["xdotool", "keydown" if down else "keyup", name], check=True)

    def type(self, text):
        # xdotool reads the text in the locale's encoding, whatever locale the suite runs in.
        subprocess.run(["xdotool", "type", "--delay", str(int(KEY_DELAY * 1000)), text],
                       check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))


class GnomeShell:
    """Keys from a virtual keyboard of GNOME Shell's own, and the focus as the shell gives it
    to a window that is clicked or chosen in the overview, all through the shell's Eval."""

    WINDOW = 'global.display.list_all_windows().find(w => w.get_title() === "Stavlunda")'
    # The names of modifiers in the table, as xdotool knows them, and the keys they are.
    MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}

    def __init__(self):
        from gi.repository import Gio

        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.eval("""
            const { Clutter } = imports.gi;
            if (!global.stavlundaKeyboard)
                global.stavlundaKeyboard = Clutter.get_default_backend().get_default_seat()
                    .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
            true""")
        if self.eval(f"!!{self.WINDOW}") is not True:
            raise SystemExit("GNOME Shell has no window Stavlunda")

    def eval(self, script):
        from gi.repository import GLib

        reply = self.bus.call_sync(
            "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
            GLib.Variant("(s)", (script,)), GLib.VariantType("(bs)"), 0, 20000, None)
        ok, result = reply.unpack()
        if not ok:
            raise RuntimeError(f"GNOME Shell refused {script!r}: {result}")
        return json.loads(result) if result else None

    def focused(self):
        return self.eval("const f = global.display.focus_window; f ? f.get_title() : ''")

    # Exits 0 when the program holds its window for the active one, as it tells over AT-SPI;
    # asked by a new process each time, which no cache of an earlier answer misleads.
    ACTIVE = """
import sys, pyatspi
for app in pyatspi.Registry.getDesktop(0):
    for window in app or []:
        if window is not None and window.name == "Stavlunda":
            sys.exit(0 if window.getState().contains(pyatspi.STATE_ACTIVE) else 1)
sys.exit(1)
"""

    def active(self):
        return subprocess.run(["/usr/bin/python3", "-c", self.ACTIVE], check=False,
                              stderr=subprocess.DEVNULL).returncode == 0

    def focus(self):
        # The window loses the focus to none first, as when the pupil clicks on the desktop,
        # and then takes it again, as a click on it or the overview gives it. The focus comes
        # back only once the program has taken its loss in: Qt's Wayland platform (6.8) lets a
        # loss and a return within a moment pass as none, and tells a screen reader nothing.
        self.eval("global.display.unset_input_focus(global.get_current_time()); true")
        self.until(lambda: self.focused() == "" and not self.active(), "the window kept the focus")
        self.eval(f"{self.WINDOW}.activate(global.get_current_time()); true")
        self.until(lambda: self.focused() == "Stavlunda" and self.active(),
                   "the window took no focus")

    @staticmethod
    def until(probe, failure, seconds=10):
        deadline = time.monotonic() + seconds
        while not probe():
            if time.monotonic() > deadline:
                raise RuntimeError(failure)
            time.sleep(0.1)

    def notify(self, keyval, states):
        """Presses or lets go of, in the order of STATES, the key that gives the keyval that the
        script KEYVAL returns: mutter finds that key in the keymap of the moment, with Shift
        where its level needs it."""
        self.eval(f"""
            const {{ Clutter, GLib }} = imports.gi;
            const keyval = {keyval};
            if (!keyval)
                throw new Error("no keyval");
            for (const state of [{", ".join("Clutter.KeyState." + s for s in states)}])
                global.stavlundaKeyboard.notify_keyval(GLib.get_monotonic_time(), keyval, state);
            true""")

    def key(self, name, down):
        name = self.MODIFIERS.get(name, name)
        self.notify(f"Clutter.KEY_{name}", ["PRESSED" if down else "RELEASED"])

    def type(self, text):
        for character in text:
            self.notify(f"Clutter.unicode_to_keysym({ord(character)})", ["PRESSED", "RELEASED"])
            time.sleep(KEY_DELAY)


def chord(keyboard, name):
    """Presses a key with its modifiers as a hand does: the modifiers down first, the key down
    and up, the modifiers up last. (xdotool's own "key ctrl+Left" lets go of Ctrl before Left,
    and a screen reader then hears a Left without Ctrl.)"""
    *modifiers, key = name.split("+")
    for modifier in modifiers:
        keyboard.key(modifier, True)
        time.sleep(0.05)
    keyboard.key(key, True)
    keyboard.key(key, False)
    for modifier in reversed(modifiers):
        time.sleep(0.05)
        keyboard.key(modifier, False)


def press(keyboard, keys):
    for key in keys.split():
        if key == "focus":
            keyboard.focus()
        elif key.startswith("answer:"):
            # The share answers the call it holds (tests/e2e/holdshare.cpp).
            with open(os.environ["STAVLUNDA_HOLD_UNTIL"] + "." + key[7:], "w", encoding="utf-8"):
                pass
        elif key.startswith("type:"):
            keyboard.type(key[5:])
        else:
            name, _, count = key.partition("*")
            for _ in range(int(count or 1)):
                chord(keyboard, name)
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
    keyboard = Xdotool
    if len(argv) > 2 and argv[1] == "--keys":
        keyboard = {"xdotool": Xdotool, "gnome-shell": GnomeShell}[argv[2]]
        argv = argv[:1] + argv[3:]
    spoken, atspi, pid = argv[1], argv[2], int(argv[3])
    keyboard = keyboard()
    rows = [[column.strip() for column in line.split("|")]
            for line in sys.stdin if line.strip() and not line.lstrip().startswith("#")]
    passed = failed = 0
    for index, (what, keys, expected) in enumerate(rows):
        before = len(spoken_lines(spoken))
        press(keyboard, keys)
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
