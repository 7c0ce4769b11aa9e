#!/usr/bin/env python3
"""What the desktop suites (desktop.sh, desktop_wayland.sh) ask of the desktop itself, beside
what tests/common/atspi.py asks of the program: the panel's own controls over AT-SPI, and
GNOME Shell's view of its windows through its Eval call.

usage: desktop.py task PROGRAM_PID NAME [SECONDS]
                                 waits until another program than PROGRAM_PID (the panel)
                                 shows a button named NAME, as a task list's button is;
                                 prints its program's name, its role and its extents
       desktop.py focused NAME [SECONDS]
                                 waits until the program's control named NAME has the focus
       desktop.py active         exits 0 when the program's window is the active one (the
                                 one with the keyboard focus), 1 when it is not
       desktop.py extents NAME   prints the control's extents in its window: X Y W H (the
                                 window's own inside, where NAME is its title)
       desktop.py eval SCRIPT    runs SCRIPT in GNOME Shell (org.gnome.Shell.Eval, which
                                 the suite's extension allows) and prints what it returns
Exits 1 when it waited in vain, 2 on a wrong call or a failed script.
"""

import sys
import time

import pyatspi

WINDOW_TITLE = "Stavlunda"
# What a task list's entry is to a screen reader: GTK's and libwnck's are toggle buttons,
# LXQt's checkable tool buttons check boxes, Plasma's task delegates list items or buttons.
TASK_ROLES = {
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_LIST_ITEM,
    pyatspi.ROLE_PAGE_TAB,
}


def program_window():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for child in app:
            if child is not None and child.name == WINDOW_TITLE:
                return child
    return None


def find_in_program(name):
    frame = program_window()
    if frame is None or name == WINDOW_TITLE:
        return frame
    found = pyatspi.findAllDescendants(frame, lambda a: a is not None and a.name == name)
    found.sort(key=lambda a: not a.getState().contains(pyatspi.STATE_FOCUSABLE))
    return found[0] if found else None


def task_button(program_pid, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        try:
            if app.get_process_id() == program_pid:
                continue
        except Exception:  # an application that has gone meanwhile
            continue
        for button in pyatspi.findAllDescendants(
            app,
            lambda a: a is not None
            and a.name == name
            and a.getRole() in TASK_ROLES
            and a.getState().contains(pyatspi.STATE_SHOWING),
        ):
            return app, button
    return None, None


def until(seconds, probe):
    deadline = time.monotonic() + seconds
    while True:
        found = probe()
        if found or time.monotonic() >= deadline:
            return found
        time.sleep(0.2)


def shell_eval(script):
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync(
        "org.gnome.Shell",
        "/org/gnome/Shell",
        "org.gnome.Shell",
        "Eval",
        GLib.Variant("(s)", (script,)),
        GLib.VariantType("(bs)"),
        Gio.DBusCallFlags.NONE,
        20000,
        None,
    )
    ok, result = reply.unpack()
    if not ok:
        print(f"GNOME Shell refused the script: {result}", file=sys.stderr)
        return 2
    # The shell hands back its answer as JSON.
    import json

    value = json.loads(result) if result else None
    print(value if isinstance(value, str) else json.dumps(value))
    return 0


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[1]
    if command == "active":
        frame = program_window()
        return 0 if frame is not None and frame.getState().contains(pyatspi.STATE_ACTIVE) else 1
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    if command == "task":
        program_pid, name = int(argv[2]), argv[3]
        seconds = float(argv[4]) if len(argv) > 4 else 20
        found = until(seconds, lambda: task_button(program_pid, name)[1] is not None)
        if not found:
            print(f"no panel shows a button named {name!r}", file=sys.stderr)
            return 1
        app, button = task_button(program_pid, name)
        box = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(f"{app.name} {button.getRoleName().replace(' ', '-')} "
              f"{box.x} {box.y} {box.width} {box.height}")
        return 0
    if command == "focused":
        name = argv[2]
        seconds = float(argv[3]) if len(argv) > 3 else 20

        def focused():
            control = find_in_program(name)
            return control is not None and control.getState().contains(pyatspi.STATE_FOCUSED)

        if not until(seconds, focused):
            print(f"the control named {name!r} has not the focus", file=sys.stderr)
            return 1
        return 0
    if command == "extents":
        control = find_in_program(argv[2])
        if control is None:
            print(f"no control named {argv[2]!r}", file=sys.stderr)
            return 2
        box = control.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        print(box.x, box.y, box.width, box.height)
        return 0
    if command == "eval":
        return shell_eval(argv[2])
    print(f"unknown command {command!r}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
