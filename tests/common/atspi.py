#!/usr/bin/env python3
"""Finds the program's controls by their accessible names over AT-SPI, as a screen reader
sees them, so that the shell tests never repeat the window's layout.

usage: atspi.py wait [SECONDS]     waits until the window "Stavlunda" shows
       atspi.py center NAME        prints the screen position of the control's middle: X Y
       atspi.py read NAME          prints what a screen reader reads of it: its name, then
                                   its text where it has one, on one line
       atspi.py showing NAME       exits 0 when the control is on screen, 1 when it is not
Each NAME is an accessible name, matched exactly; where a caption and a box share one, the
box. Exits 2 when there is no such control.
"""

import sys
import time

import pyatspi

WINDOW_TITLE = "Stavlunda"


def window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for child in app:
            if child is not None and child.name == WINDOW_TITLE:
                return child
    return None


def find(name):
    frame = window()
    if frame is None:
        return None
    found = pyatspi.findAllDescendants(frame, lambda a: a is not None and a.name == name)
    # A caption may share its name with the box it names; the box is what Tab reaches.
    found.sort(key=lambda a: not a.getState().contains(pyatspi.STATE_FOCUSABLE))
    return found[0] if found else None


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[1]
    if command == "wait":
        deadline = time.monotonic() + (float(argv[2]) if len(argv) > 2 else 20)
        while time.monotonic() < deadline:
            frame = window()
            if frame is not None and frame.getState().contains(pyatspi.STATE_SHOWING):
                return 0
            time.sleep(0.1)
        print(f"no window {WINDOW_TITLE!r} over AT-SPI", file=sys.stderr)
        return 1

    accessible = find(argv[2])
    if accessible is None:
        print(f"no control named {argv[2]!r}", file=sys.stderr)
        return 2
    if command == "center":
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x + box.width // 2, box.y + box.height // 2)
        return 0
    if command == "read":
        text = text_of(accessible)
        print(accessible.name if text is None else f"{accessible.name} {text}")
        return 0
    if command == "showing":
        return 0 if accessible.getState().contains(pyatspi.STATE_SHOWING) else 1
    print(f"unknown command {command!r}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
