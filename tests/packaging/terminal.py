#!/usr/bin/env python3
"""Runs a command in a terminal of its own and answers its questions as the administrator at
that terminal would: each question is recognised by the end of what the terminal shows, and its
answer is typed (with Enter) only once the program waits for it. Everything the terminal shows
goes to standard output.

usage: terminal.py ANSWERS COMMAND [ARGUMENT...]

ANSWERS holds one question a line: a regular expression that the terminal's last output ends
with, a tab, the answer to type; a third field "hidden" marks a password, which is typed once
the program has turned the terminal's echo off, as passwd and ssh do just before they read: a
line typed earlier would be thrown away (passwd flushes the terminal's input as it turns echo
off). Exits with the command's status, or 124 when the command has waited for an answer that
ANSWERS does not have for longer than a person at the terminal would take to notice.
"""

import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import fcntl
import time

# A command that shows nothing for this long, and has no answer coming, is stuck on a question.
STUCK_SECONDS = 120
# How long a question has stood on the terminal, with nothing more shown, before it is answered.
SETTLE_SECONDS = 0.2


def read_answers(path):
    answers = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            fields = line.split("\t")
            hidden = len(fields) > 2 and fields[2] == "hidden"
            answers.append((re.compile(fields[0] + r"\s*$"), fields[1], hidden))
    return answers


def echo_is_on(fd):
    # On Linux the controller's side reports the settings that the program set on its side.
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    answers = read_answers(argv[1])
    command = argv[2:]

    pid, fd = pty.fork()
    if pid == 0:
        os.environ.setdefault("TERM", "dumb")
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))

    out = sys.stdout.buffer
    shown = ""  # what the terminal showed since the last answer
    waiting = None  # the answer to the question on the terminal, once it may be typed
    last_activity = time.monotonic()
    status = None
    closed = False  # every program has closed the terminal
    while True:
        data = b""
        if not closed:
            try:
                ready, _, _ = select.select([fd], [], [], 0.1)
            except InterruptedError:
                ready = []
            if ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:  # EIO: nothing has the terminal open any more
                    pass
                closed = not data
        else:
            time.sleep(0.1)
        if data:
            out.write(data)
            out.flush()
            shown += data.decode("utf-8", errors="replace")
            shown = shown[-4000:]
            last_activity = time.monotonic()
        if status is None:
            done, raw = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(raw)
                # What it wrote before it ended is still to be read; processes it left behind
                # (a mount's helper) may keep the terminal open, so that end is not waited for.
                continue
        if status is not None and (closed or not data):
            break

        if waiting is None:
            for pattern, answer, hidden in answers:
                if pattern.search(shown):
                    waiting = (answer, hidden)
                    break
        if waiting is not None:
            answer, hidden = waiting
            # A person reads the question first; by then a program that prints its question
            # and then sets the terminal up to read the answer (passwd, also inside sudo's own
            # terminal, where this one shows no change) has done so.
            settled = time.monotonic() - last_activity >= SETTLE_SECONDS
            if settled and (not hidden or not echo_is_on(fd)):
                os.write(fd, (answer + "\n").encode("utf-8"))
                waiting = None
                shown = ""
                last_activity = time.monotonic()
        if status is None and time.monotonic() - last_activity > STUCK_SECONDS:
            print(f"\nterminal.py: the command waits for an answer not known here: {shown[-300:]!r}",
                  file=sys.stderr)
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(pid, 0)
            return 124
    os.close(fd)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
