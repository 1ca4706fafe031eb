#!/usr/bin/python3
# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

"""What a screen reader sees: starts the real program in its own X server and D-Bus session with
the accessibility bridge on, prints every object of its AT-SPI tree (main window and token dialog)
as role and name, and fails when a control has no name or an expected control is missing. It also
works the controls through AT-SPI and expects the message line to announce each message, also one
that repeats the message before it.

Usage: atspi_tree.py BINARY FILES_DIR, with the window's title in VARDELLE_TITLE (CTest sets it from
the build). Fails when python3-pyatspi is not installed."""

import ctypes
import importlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

IN_SESSION = "--in-session"
TIMEOUT = 20.0
# The program's first window on a loaded machine: its start-up, the accessibility bus's and the
# bridge's registration.
START_TIMEOUT = 30.0

# Controls a screen reader user must be able to tell apart: these roles always need a name.
NAMED_ROLES = {"push button", "radio button", "text", "entry", "password text", "label"}

TITLE = os.environ["VARDELLE_TITLE"]
MESSAGE = "Error searching the IP:\nNot an IPv4 or IPv6 address"
# The window itself is found by its title and must be a frame; the message line is checked once it
# shows a message.
MAIN_WINDOW = [
    ("label", "IP information from IPinfo"),
    ("label", "Search method: "),
    ("radio button", "Token"),
    ("radio button", "Free"),
    ("push button", "Edit Token"),
    ("label", "Search IP: "),
    ("text", "IP address"),
    ("push button", "Search"),
    ("text", "Result"),
    ("scroll bar", "Scroll result sideways"),
    ("push button", "Copy Result"),
    ("push button", "Clear"),
    ("push button", "To PDF"),
]
TOKEN_DIALOG = [
    ("dialog", "Token"),
    ("label", "Old Token"),
    ("password text", "Old Token"),
    ("label", "New Token"),
    ("text", "New Token"),
    ("push button", "Update Token"),
    ("push button", "Delete Token"),
    ("push button", "Cancel"),
]


class Failure(Exception):
    pass


class Ended(Failure):
    """The program ended: no wait for it can succeed."""


# What an AT-SPI call raises when its object went away meanwhile ("No such object path", an
# unknown object): run() sets it once pyatspi is imported.
Gone = ()


def end_with_us():
    """Run in a child before exec: it gets SIGTERM when this script ends, even by a crash."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def wait_for(what, probe, timeout=TIMEOUT):
    """The first true value of probe(), asked every 0.1 s; a probe that met an object going away
    meanwhile is asked again. Failure after timeout seconds, with the last complaint a probe left
    in a Failure it raised."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Gone:
            found = None
        except Ended:
            raise
        except Failure as failure:
            found, last = None, failure
        if found:
            return found
        time.sleep(0.1)
    raise Failure(f"timed out waiting for {what}" + (f": {last}" if last else ""))


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=end_with_us)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        raise Failure("Xvfb did not start")
    return server, ":" + number


def walk(accessible, depth=0):
    """Yields (depth, role, name, accessible) for an object and everything under it; a child that
    goes away while it is listed is left out, with what is under it."""
    accessible.clearCache()
    yield depth, accessible.getRoleName(), accessible.name, accessible
    for index in range(accessible.childCount):
        try:
            child = accessible.getChildAtIndex(index)
            rows = list(walk(child, depth + 1)) if child is not None else []
        except Gone:
            continue
        yield from rows


def listed(window, expected, title, named=True):
    """The rows of window once they hold every expected control (and, if named, every control has
    a name); a listing that met objects going away, or one made before the window had all its
    controls, is made again."""
    def complete():
        rows = list(walk(window))
        check(rows, expected, title, named)
        return rows
    return wait_for(f"the {title} listed whole", complete)


def show(title, rows):
    print(f"== {title}")
    for depth, role, name, _ in rows:
        print(f"{'  ' * depth}{role}: {name!r}")


def check(rows, expected, title, named=True):
    problems = []
    for _, role, name, _ in rows:
        if named and role in NAMED_ROLES and not name.strip():
            problems.append(f"a {role} without a name")
    present = {(role, name) for _, role, name, _ in rows}
    problems += [f"no {role} {name!r}" for role, name in expected if (role, name) not in present]
    if problems:
        raise Failure(f"{title}: " + "; ".join(problems))


def find(rows, role, name):
    for _, row_role, row_name, accessible in rows:
        if (row_role, row_name) == (role, name):
            return accessible
    raise Failure(f"no {role} {name!r}")


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        raise Failure(f"{button.name!r} offers no Press action, only {names}")
    action.doAction(names.index("Press"))


def run(binary, files):
    import pyatspi
    from gi.repository import GLib

    global Gone
    Gone = (GLib.Error,)

    server, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="vardelle-atspi-")
    program = None
    try:
        os.mkdir(os.path.join(work, "files"))
        shutil.copy(os.path.join(files, "nuevo-logo-3.png"), os.path.join(work, "files"))
        with open(os.path.join(work, "files", "conf.ini"), "w", encoding="utf-8") as conf:
            conf.write("[token]\nid = abc\nuse = True\n")
        os.environ["DISPLAY"] = display
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        # The program reads no argument: Qt's own options, which would mirror the window, change
        # its style or end it for want of a platform, do nothing.
        program = subprocess.Popen([binary, "-reverse", "-style", "windows", "-platform", "x"],
                                   cwd=work, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=end_with_us)

        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            if program.poll() is not None:
                raise Ended(f"the program ended with status {program.returncode}")
            for index in range(desktop.childCount):
                try:
                    app = desktop.getChildAtIndex(index)
                    if app is not None and app.name == "vardelle" and app.childCount > 0:
                        return app
                except GLib.Error:  # an application that went away while it was asked
                    pass
            return None

        def main_window():
            if program.poll() is not None:
                raise Ended(f"the program ended with status {program.returncode}")
            return next((w for w in app if w is not None and w.name == TITLE), None)

        app = wait_for("the program in the AT-SPI tree", application, START_TIMEOUT)
        main = wait_for("the main window", main_window, START_TIMEOUT)
        # A window to a screen reader, as an application's window is (not a "filler").
        if main.getRoleName() != "frame":
            raise Failure(f"the main window {TITLE!r} is a {main.getRoleName()}, not a frame")
        # The message line is a label without a name until it shows a message.
        rows = listed(main, MAIN_WINDOW, "main window", named=False)
        # Left to right, as without -reverse: the label left of its entry, Token left of Free.
        for left, right in ((("label", "Search IP: "), ("text", "IP address")),
                            (("radio button", "Token"), ("radio button", "Free"))):
            x = [find(rows, *control).queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x
                 for control in (left, right)]
            if x[0] >= x[1]:
                raise Failure(f"{left[1]!r} at x={x[0]} is not left of {right[1]!r} at x={x[1]}: "
                              "the window is mirrored")

        # The message line is a label named by its text: every message reaches a screen reader as
        # a change of that name, also one that repeats the message before it.
        heard = []

        def on_name_changed(event):
            try:
                if event.source.getRoleName() == "label":
                    heard.append(event.source.name)
            except GLib.Error:
                pass  # the object is gone already: a label of a closed dialog

        context = GLib.MainContext.default()

        def spin(what, until, seconds=TIMEOUT):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                if until():
                    return
                context.iteration(False)
                time.sleep(0.02)
            if what:
                raise Failure(f"timed out waiting for {what}")

        def dialogs():
            found = []
            for window in app:
                try:
                    if window is not None and window.getRoleName() == "dialog":
                        found.append(window)
                except GLib.Error:  # a window that closed while it was asked is none
                    pass
            return found

        def open_dialog():
            press(find(rows, "push button", "Edit Token"))
            dialog = wait_for("the token dialog", lambda: next(iter(dialogs()), None))
            return listed(dialog, TOKEN_DIALOG, "token dialog")

        def close(button, dialog_rows):
            press(find(dialog_rows, "push button", button))
            wait_for("the dialog to close", lambda: not dialogs())

        event = "object:property-change:accessible-name"
        pyatspi.Registry.registerEventListener(on_name_changed, event)
        find(rows, "text", "IP address").queryEditableText().setTextContents("not an ip")
        # The program sends a change only once it knows of a listener, which on a loaded machine
        # takes a while: Search again until the message is heard (a repeated message is announced
        # too).
        deadline = time.monotonic() + TIMEOUT
        while not any(n.startswith(MESSAGE) for n in heard):
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for the message after Search")
            press(find(rows, "push button", "Search"))
            spin(None, lambda: any(n.startswith(MESSAGE) for n in heard), 2.0)
        print(f"== heard: {heard[-1]!r}")
        rows = listed(main, MAIN_WINDOW, "main window")
        show("main window", rows)

        dialog_rows = open_dialog()
        show("token dialog", dialog_rows)
        close("Cancel", dialog_rows)
        for times in (1, 2):
            before = heard.count("Token updated.")
            dialog_rows = open_dialog()
            find(dialog_rows, "text", "New Token").queryEditableText().setTextContents("n3w")
            close("Update Token", dialog_rows)
            spin(f"\"Token updated.\" heard {times} times",
                 lambda: heard.count("Token updated.") > before)
        print(f"== heard: {heard[-1]!r}, twice")
        pyatspi.Registry.deregisterEventListener(on_name_changed, event)
        if program.poll() is not None:
            raise Failure(f"the program ended early with status {program.returncode}")
        print("every control is named")
        return 0
    finally:
        if program is not None and program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, files = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    if IN_SESSION not in sys.argv:
        try:
            importlib.import_module("pyatspi")
        except ImportError:
            print("FAIL: python3-pyatspi is not installed (scripts/install-deps test installs it)")
            return 1
        # A private session bus: the accessibility bus it starts on demand ends with it. Its own
        # runtime folder keeps the bus socket apart from any other run at the same time.
        runtime = tempfile.mkdtemp(prefix="vardelle-atspi-runtime-")
        try:
            return subprocess.call(
                ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), binary, files,
                 IN_SESSION], env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
        finally:
            shutil.rmtree(runtime, ignore_errors=True)
    try:
        return run(binary, files)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
