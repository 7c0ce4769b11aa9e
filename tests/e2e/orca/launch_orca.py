#!/usr/bin/python3
"""Starts Orca, Debian's screen reader, as /usr/bin/orca does, less its refusal to start while
another Orca of the same user runs anywhere on the machine (pgrep -u UID -x orca): the test's
own Orca runs on the test's own display and buses, beside any other session's. This process
keeps the name python3, so that no other session's launcher takes it for its own Orca either.

usage: launch_orca.py PREFS_DIR [DEBUG_FILE]
"""

import sys

from orca import debug


def main(argv):
    prefs = argv[1]
    if len(argv) > 2:
        debug.debugLevel = debug.LEVEL_ALL
        debug.eventDebugLevel = debug.LEVEL_OFF
        debug.debugFile = open(argv[2], "w", encoding="utf-8")

    from orca import orca

    manager = orca.getSettingsManager()
    if not manager:
        print("orca: no settings manager", file=sys.stderr)
        return 1
    manager.activate(prefs, {})
    sys.path.insert(0, manager.getPrefsDir())
    return orca.main()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
