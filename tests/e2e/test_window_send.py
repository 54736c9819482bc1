"""The window as a person uses it, on loopback: `trovane` under a virtual X server
pairs with a `trovane-cli` device and sends it two files (handed over on its command
line, as a file manager's "Open with" does), all through the accessibility tree by the
names a screen reader hears, never by coordinates: its receive code is read from the
code's description, the other device announces itself with it, the window's
connection request is accepted with its Accept button, and the send goes through its
own Send button and device dialog. On the way, no control of a closed dialog or a pane
not shown may be in the tree.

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
        print("  " * depth + node.getRoleName() + ": " + repr(node.name)
              + (" (" + node.description + ")" if node.description else "")
              + ("" if node.getState().contains(pyatspi.STATE_SHOWING) else " [not showing]"))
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


CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "page tab", "combo box", "text",
                 "entry", "menu item", "check menu item", "link", "spin button"}


def controls(node, keep, found=None):
    """Every control in the tree below `node` that `keep` picks, as "role: name"."""
    found = [] if found is None else found
    try:
        if node.getRoleName() in CONTROL_ROLES and keep(node):
            found.append(node.getRoleName() + ": " + repr(node.name))
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                controls(child, keep, found)
    except Exception:
        pass
    return found


def hidden_controls(app):
    """The controls in the tree that are not on the screen: a screen reader's find
    and flat review would offer them although nobody can see or use them."""
    return controls(app, lambda node: not showing(node))


def unnamed_controls(app):
    """The controls on the screen a screen reader can only call by their role (a
    text field is named by the label beside it)."""
    return controls(app, lambda node: showing(node) and node.getRoleName() not in ("text", "entry")
                    and not (node.name or "").strip())


def assert_no_hidden_controls(app, when):
    """A dialog leaves the tree once its closing animation is over: wait for that."""
    wait_for(lambda: not hidden_controls(app), seconds=30, what="no hidden controls in the tree " + when,
             on_timeout=lambda: print("hidden: " + "; ".join(hidden_controls(app))))
    unnamed = unnamed_controls(app)
    assert not unnamed, "controls without a name " + when + ": " + ", ".join(unnamed)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def named(app, role, name, within=None):
    """The showing node of this role and name, or None."""
    return find(within or app, lambda n: n.getRoleName() == role and n.name == name and showing(n))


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
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           QT_ACCESSIBILITY="1")
        # Nothing is paired: the window meets the other device only through its screens.
        window = subprocess.Popen([WINDOW, "--profile", sender_profile, "--bind", SENDER_ADDRESS, "--port", PORT,
                                   "--language", "en"] + files, env=environment)
        processes.append(window)

        app = wait_for(window_application, what="the window on the accessibility bus")
        show_code = wait_for(lambda: named(app, "push button", "Show receive code"), what="the receive-code button")
        assert_no_hidden_controls(app, "at start")

        # The receive code: its hint is read out, and the code's description is the
        # record it draws.
        press(show_code)
        code_dialog = wait_for(lambda: named(app, "dialog", RECEIVE_TITLE), what="the receive-code dialog",
                               on_timeout=lambda: dump(app))
        wait_for(lambda: find(code_dialog, lambda n: (n.name or "").startswith("Scan this code from inside Trovane")),
                 what="the dialog's hint as text", on_timeout=lambda: dump(code_dialog))
        code = wait_for(lambda: find(code_dialog, lambda n: n.getRoleName() in ("image", "graphic")
                                     and n.name == "Show receive code"),
                        what="the code", on_timeout=lambda: dump(code_dialog))
        record = wait_for(lambda: code.description, what="the code's record")
        # Bound to loopback: the record names that address and no other.
        peer = json.loads(record)
        assert peer["host"] == SENDER_ADDRESS and set(peer.get("hosts") or []) <= {SENDER_ADDRESS}, record
        press(wait_for(lambda: named(app, "push button", "Close", code_dialog), what="its Close button",
                       on_timeout=lambda: dump(code_dialog)))
        wait_for(lambda: not named(app, "dialog", RECEIVE_TITLE), what="the receive-code dialog to close",
                 on_timeout=lambda: dump(app))
        assert not find(app, lambda n: n.name == "Reset connection"), "the closed dialog's controls are in the tree"

        # The other device announces itself with the record it read; the window asks,
        # and Accept pairs.
        announce = subprocess.Popen([CLI, "--profile", receiver_profile, "pair", "--bind", RECEIVER_ADDRESS,
                                     "--port", PORT, record], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True)
        processes.append(announce)
        request = wait_for(lambda: named(app, "dialog", "Connection request"), what="the connection request",
                           on_timeout=lambda: dump(app))
        assert find(request, lambda n: "wants to connect to this device" in (n.name or "")), "request body unread"
        press(wait_for(lambda: named(app, "push button", "Accept", request), what="its Accept button",
                       on_timeout=lambda: dump(request)))
        output, _ = announce.communicate(timeout=60)
        assert announce.returncode == 0, output
        wait_for(lambda: not named(app, "dialog", "Connection request"), what="the request to close")
        wait_for(lambda: find(app, lambda n: n.getRoleName() == "list item" and n.description == "Added to this device"
                              and showing(n)), what="the device listed as paired", on_timeout=lambda: dump(app))
        assert_no_hidden_controls(app, "after pairing")

        # The other device now receives from the window it paired with.
        receiver = subprocess.Popen([CLI, "--profile", receiver_profile, "receive", "--bind", RECEIVER_ADDRESS,
                                     "--port", PORT], stdout=subprocess.PIPE, text=True)
        processes.append(receiver)
        json.loads(receiver.stdout.readline())

        send = wait_for(lambda: find(app, lambda n: n.getRoleName() == "push button"
                                     and n.name.startswith("Send 2 files")), what="the Send button with two files")
        press(send)
        # The choose-device dialog is named by its title and offers the paired device
        # already chosen; its own Send button sends.
        dialog = wait_for(lambda: named(app, "dialog", "Send to a device"), what="the choose-device dialog",
                          on_timeout=lambda: dump(app))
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
        wait_for(lambda: not named(app, "dialog", "Send to a device"), what="the device dialog to close")
        assert_no_hidden_controls(app, "after the send")
        print("window e2e: paired through the window's screens, 2 files sent through it and received")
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
