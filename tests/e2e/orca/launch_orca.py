#!/usr/bin/python3
"""Starts Orca, Debian's screen reader, as /usr/bin/orca does, less its refusal to start while
another Orca of the same user runs anywhere on the machine (pgrep -u UID -x orca): the test's
own Orca runs on the test's own display and buses, beside any other session's. This process
keeps the name python3, so that no other session's launcher takes it for its own Orca either.

Orca's launcher has changed its calls over the versions: Orca 43 (Debian 12) asks orca.orca
for the settings manager before activating it; Orca 48 (Debian 13) first imports its modules in
an order of its own (importing orca.settings_manager first ends in a circular import), asks
orca.settings_manager.get_manager() and only then imports orca.orca. Whichever this Orca has is
done, as its own launcher does it.

usage: launch_orca.py PREFS_DIR [DEBUG_FILE]
"""

import importlib.util
import sys

from orca import debug


def settings_manager():
    """Orca's settings manager and its call for the preferences folder."""
    if importlib.util.find_spec("orca.debugging_tools_manager") is None:  # Orca 43
        from orca import orca  # sets the settings manager up

        manager = orca.getSettingsManager()
        return manager, manager and manager.getPrefsDir
    # Orca 48, in the order of /usr/bin/orca
    from orca import debugging_tools_manager, messages, settings, script_manager  # noqa: F401
    from orca import settings_manager as module

    manager = module.get_manager()
    return manager, manager and manager.get_prefs_dir


def main(argv):
    prefs = argv[1]
    if len(argv) > 2:
        debug.debugLevel = debug.LEVEL_ALL
        debug.eventDebugLevel = debug.LEVEL_OFF  # Orca 43's; later ones have no such level
        debug.debugFile = open(argv[2], "w", encoding="utf-8")

    manager, prefs_dir = settings_manager()
    if not manager:
        print("orca: no settings manager", file=sys.stderr)
        return 1
    manager.activate(prefs, {})
    sys.path.insert(0, prefs_dir())

    from orca import orca

    return orca.main()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
