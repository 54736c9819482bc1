"""The window as a person uses it, on loopback: `trovane` under a virtual X server
queues two files (handed over on its command line, as a file manager's "Open with"
does), sends them to a `trovane-cli receive` through its own Send button and device
dialog, and tells the send finished. Everything is found and pressed through the
accessibility tree, by the names a screen reader hears, never by coordinates.

Runs under xvfb-run and dbus-run-session (see CMakeLists.txt) with Debian's python3,
which has pyatspi."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi

CLI = os.environ["TROVANE_CLI"]
WINDOW = os.environ["TROVANE_WINDOW"]
SENDER_ADDRESS = os.environ.get("TROVANE_TEST_ADDRESS", "127.0.0.53")
RECEIVER_ADDRESS = "127.0.0.54"
PORT = "42443"
RECEIVE_TITLE = "Receive files"


def wait_for(predicate, seconds=60, what="condition", on_timeout=None):
    """Polls the tree until the condition holds; the generous limit only ends a hung run."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    if on_timeout:
        on_timeout()
    raise AssertionError("timed out waiting for " + what)


def find(root, predicate):
    """Depth-first search of the accessibility tree."""
    try:
        if predicate(root):
            return root
        for i in range(root.childCount):
            child = root.getChildAtIndex(i)
            if child is None:
                continue
            found = find(child, predicate)
            if found:
                return found
    except Exception:
        return None
    return None


def window_application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name.lower().startswith("trovane"):
            return app
    return None


def dump(node, depth=0):
    try:
        print("  " * depth + node.getRoleName() + ": " + repr(node.name))
        for i in range(node.childCount):
            dump(node.getChildAtIndex(i), depth + 1)
    except Exception:
        pass


def press(node):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) in ("Press", "press", "click", "Toggle"):
            actions.doAction(i)
            return
    actions.doAction(0)


def main():
    work = tempfile.mkdtemp(prefix="trovane-window-e2e-")
    sender_profile = os.path.join(work, "sender")
    receiver_profile = os.path.join(work, "receiver")
    files = []
    for name, size in (("report.pdf", 300_000), ("holiday.jpeg", 1_200_000)):
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(os.urandom(size))
        files.append(path)

    processes = []
    try:
        receiver = subprocess.Popen([CLI, "--profile", receiver_profile, "receive", "--bind", RECEIVER_ADDRESS,
                                     "--port", PORT, "--accept-all"], stdout=subprocess.PIPE, text=True)
        processes.append(receiver)
        record = receiver.stdout.readline()
        json.loads(record)
        # The sender pairs before its window opens, so the device is there at start-up.
        subprocess.run([CLI, "--profile", sender_profile, "pair", "--bind", SENDER_ADDRESS, "--port", PORT,
                        record.strip()], check=True, capture_output=True, timeout=60)

        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           QT_ACCESSIBILITY="1")
        window = subprocess.Popen([WINDOW, "--profile", sender_profile, "--bind", SENDER_ADDRESS, "--port", PORT,
                                   "--language", "en"] + files, env=environment)
        processes.append(window)

        app = wait_for(window_application, what="the window on the accessibility bus")
        # The receive code opens from its button and closes from its dialog's own button.
        show_code = wait_for(lambda: find(app, lambda n: n.getRoleName() == "push button"
                                          and n.name == "Show receive code"), what="the receive-code button")
        press(show_code)
        code_dialog = wait_for(lambda: find(app, lambda n: n.getRoleName() == "dialog" and n.name == RECEIVE_TITLE
                                            and n.getState().contains(pyatspi.STATE_SHOWING)),
                               what="the receive-code dialog", on_timeout=lambda: dump(app))
        close = wait_for(lambda: find(code_dialog, lambda n: n.getRoleName() == "push button" and n.name == "Close"
                                      and n.getState().contains(pyatspi.STATE_SHOWING)),
                         what="its Close button", on_timeout=lambda: dump(code_dialog))
        press(close)
        wait_for(lambda: not find(app, lambda n: n.getRoleName() == "dialog" and n.name == RECEIVE_TITLE
                                  and n.getState().contains(pyatspi.STATE_SHOWING)),
                 what="the receive-code dialog to close", on_timeout=lambda: dump(app))
        send = wait_for(lambda: find(app, lambda n: n.getRoleName() == "push button"
                                     and n.name.startswith("Send 2 files")), what="the Send button with two files")
        press(send)
        # The choose-device dialog is named by its title and offers the paired device
        # already chosen; its own Send button sends.
        dialog = wait_for(lambda: find(app, lambda n: n.getRoleName() == "dialog" and n.name == "Send to a device"),
                          what="the choose-device dialog", on_timeout=lambda: dump(app))
        confirm = wait_for(lambda: find(dialog, lambda n: n.getRoleName() == "push button" and n.name == "Send"
                                        and n.getState().contains(pyatspi.STATE_ENABLED)),
                           what="the dialog's Send button", on_timeout=lambda: dump(dialog))
        press(confirm)
        # The window tells the finished send in a notice read out as an alert.
        wait_for(lambda: find(app, lambda n: n.getRoleName() == "alert" and (n.name or "")),
                 seconds=120, what="the notice of the finished send", on_timeout=lambda: dump(app))

        received = os.path.join(receiver_profile, "Documents", "Trovane Receipts")
        names = sorted(name for _, _, found in os.walk(received) for name in found
                       if not name.endswith(".part") and not name.startswith("."))
        assert names == ["holiday.jpeg", "report.pdf"], names
        print("window e2e: 2 files sent through the window and received")
        return 0
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


if __name__ == "__main__":
    sys.exit(main())
