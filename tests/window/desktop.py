#!/usr/bin/env python3
"""What the desktop suites (desktop.sh, desktop_wayland.sh) ask of the desktop itself, beside
what tests/common/atspi.py asks of the program: the panel's own controls over AT-SPI, and
GNOME Shell's and KWin's view of their windows, through the shell's Eval call and KWin's
scripts.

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
       desktop.py kwin SCRIPT    runs SCRIPT in KWin (a script of its own, loaded through
                                 org.kde.kwin.Scripting) and prints the value of its last
                                 statement, as eval does
       desktop.py kwin-compositing
                                 prints how KWin composites: gl2 (OpenGL), qpainter or none
       desktop.py kwin-screenshot FILE
                                 writes KWin's whole screen to FILE, a PNG
                                 (org.kde.KWin.ScreenShot2, which KWin offers only while it
                                 composites with OpenGL)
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


# A KWin script tells its outcome to no one who loads it: it calls back over D-Bus, to this very
# connection, the status ("ok" or "error") and the value as text.
KWIN_ANSWER_PATH = "/se/stavlunda/DesktopSuite"
KWIN_ANSWER_INTERFACE = "se.stavlunda.DesktopSuite"
KWIN_ANSWER_XML = f"""<node><interface name="{KWIN_ANSWER_INTERFACE}">
  <method name="Answer"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


def kwin_eval(script):
    import json
    import os
    import tempfile

    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    answers = []
    loop = GLib.MainLoop()

    def answered(_connection, _sender, _path, _interface, _method, parameters, invocation):
        answers.append(parameters.unpack())
        invocation.return_value(None)
        loop.quit()

    node = Gio.DBusNodeInfo.new_for_xml(KWIN_ANSWER_XML)
    registration = bus.register_object(KWIN_ANSWER_PATH, node.interfaces[0], answered, None, None)
    # The last statement's value, as GNOME Shell's Eval gives it: an indirect eval runs the
    # script at the top level, its declarations its own.
    wrapped = f"""(function () {{
    let status = "ok", text;
    try {{
        const value = (0, eval)({json.dumps(script)});
        text = typeof value === "string" ? value : JSON.stringify(value);
    }} catch (e) {{
        status = "error";
        text = String(e);
    }}
    callDBus({json.dumps(bus.get_unique_name())}, {json.dumps(KWIN_ANSWER_PATH)},
             {json.dumps(KWIN_ANSWER_INTERFACE)}, "Answer", status, text === undefined ? "" : text);
}})();
"""
    handle, path = tempfile.mkstemp(prefix="stavlunda-kwin-", suffix=".js")
    with os.fdopen(handle, "w") as file:
        file.write(wrapped)
    name = f"stavlunda-suite-{os.getpid()}"

    def call(object_path, interface, method, arguments, reply):
        return bus.call_sync("org.kde.KWin", object_path, interface, method, arguments,
                             GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 10000, None)

    try:
        (number,) = call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                         GLib.Variant("(ss)", (path, name)), "(i)").unpack()
        if number < 0:
            print("KWin did not load the script", file=sys.stderr)
            return 2
        # KWin 6 names a script's object /Scripting/ScriptN, KWin 5 /N.
        for object_path in (f"/Scripting/Script{number}", f"/{number}"):
            try:
                call(object_path, "org.kde.kwin.Script", "run", None, "()")
                break
            except GLib.Error:
                continue
        else:
            print("KWin did not run the script", file=sys.stderr)
            return 2
        GLib.timeout_add_seconds(10, loop.quit)
        loop.run()
    finally:
        try:
            call("/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                 GLib.Variant("(s)", (name,)), "(b)")
        except GLib.Error:
            pass
        bus.unregister_object(registration)
        os.unlink(path)
    if not answers:
        print("KWin's script did not answer", file=sys.stderr)
        return 2
    status, text = answers[0]
    if status != "ok":
        print(f"KWin's script failed: {text}", file=sys.stderr)
        return 2
    print(text)
    return 0


def kwin_compositing():
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync(
        "org.kde.KWin", "/Compositor", "org.freedesktop.DBus.Properties", "Get",
        GLib.Variant("(ss)", ("org.kde.kwin.Compositing", "compositingType")),
        GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None)
    print(reply.unpack()[0])
    return 0


def kwin_screenshot(file_name):
    import os
    import struct
    import threading
    import zlib

    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reader, writer = os.pipe()
    fds = Gio.UnixFDList.new()
    index = fds.append(writer)
    os.close(writer)
    # The image comes down the pipe while the call waits: KWin may write it before it answers.
    received = []

    def read_all():
        with os.fdopen(reader, "rb") as pipe:
            received.append(pipe.read())

    reading = threading.Thread(target=read_all)
    reading.start()
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
            "CaptureWorkspace", GLib.Variant("(a{sv}h)", ({}, index)),
            GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 20000, fds, None)
    finally:
        # The list's own copy of the pipe's end, so that the reading ends with KWin's.
        for fd in fds.steal_fds():
            os.close(fd)
    reading.join(20)
    if reading.is_alive() or not received:
        print("KWin's screenshot did not come down the pipe", file=sys.stderr)
        return 2
    data = received[0]
    (results,) = reply.unpack()
    width, height, stride = results["width"], results["height"], results["stride"]
    # KWin writes a QImage's bytes: 32 bits a pixel, B G R A in memory (Format_RGB32, ARGB32 or
    # its premultiplied kind, which a screen's opaque pixels leave the same).
    if len(data) < stride * height or results.get("format") not in (4, 5, 6):
        print(f"KWin's screenshot is not a 32-bit image: {results}", file=sys.stderr)
        return 2
    rows = bytearray()
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        rgba = bytearray(width * 4)
        rgba[0::4], rgba[1::4], rgba[2::4] = row[2::4], row[1::4], row[0::4]
        rgba[3::4] = b"\xff" * width
        rows += b"\x00" + rgba

    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    with open(file_name, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n")
        png.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        png.write(chunk(b"IDAT", zlib.compress(bytes(rows))))
        png.write(chunk(b"IEND", b""))
    return 0


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[1]
    if command == "active":
        frame = program_window()
        return 0 if frame is not None and frame.getState().contains(pyatspi.STATE_ACTIVE) else 1
    if command == "kwin-compositing":
        return kwin_compositing()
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
    if command == "kwin":
        return kwin_eval(argv[2])
    if command == "kwin-screenshot":
        return kwin_screenshot(argv[2])
    print(f"unknown command {command!r}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
