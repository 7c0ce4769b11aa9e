#!/usr/bin/env python3
"""Prints what a screen reader can read in every window titled "Stavlunda" (the program's
window and its message boxes): one control a line, its accessible name, a tab, its text where
it has one; a line break in either is printed as a space. One look at a whole window, for
checks that read all twenty words at once, or a message whose text is not known beforehand.

usage: atspi_texts.py
"""

import sys

import pyatspi

WINDOW_TITLE = "Stavlunda"


def flat(text):
    return " ".join(text.split("\n"))


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, -1)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for window in app:
            if window is None or window.name != WINDOW_TITLE:
                continue
            for accessible in pyatspi.findAllDescendants(window, lambda a: a is not None):
                print(f"{flat(accessible.name)}\t{flat(text_of(accessible))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
