#!/usr/bin/python3
"""What a screen reader sees of the running editor, through AT-SPI.

Starts the editor under a private Xvfb and a private D-Bus session with its accessibility
bus, lists the editor's accessible tree, and with --check fails (exit 1) when a push button,
toggle button, text field or chooser that is showing has no name, not its role, or no action
a reader can call. Exit 77 (a skip) with the reason when Xvfb, the session bus or the
accessibility bus cannot start here.

Usage: atspi_tree.py [--check] EDITOR_BINARY
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
SYSTEM_PYTHON = "/usr/bin/python3"  # pyatspi comes from Debian, not from another Python


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def wait_for(predicate, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def outer(argv):
    """Re-runs this script inside a session bus of its own, so nothing of the machine's
    desktop (or another test's) answers."""
    runner = shutil.which("dbus-run-session")
    if not runner:
        skip("dbus-run-session is not installed (package dbus-daemon)")
    if not os.path.exists(SYSTEM_PYTHON):
        skip(f"{SYSTEM_PYTHON} is missing")
    env = dict(os.environ, LUMAROO_ATSPI_INNER="1")
    # Root in CI has no runtime folder; the buses and Qt want a private one.
    runtime = tempfile.mkdtemp(prefix="lumaroo-atspi-run.")
    os.chmod(runtime, 0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    try:
        result = subprocess.run([runner, "--", SYSTEM_PYTHON, os.path.abspath(__file__)] + argv,
                                env=env)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    return result.returncode


class Processes:
    def __init__(self):
        self.started = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.started.append(process)
        return process

    def stop(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def start_xvfb(processes):
    if not shutil.which("Xvfb"):
        skip("Xvfb is not installed (package xvfb)")
    read_end, write_end = os.pipe()
    processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1366x768x24",
                     "-nolisten", "tcp"], pass_fds=(write_end,),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        skip("Xvfb did not start")
    return ":" + number.decode().strip()


def start_accessibility_bus(processes):
    launcher = next((p for p in ("/usr/libexec/at-spi-bus-launcher",
                                 "/usr/lib/at-spi2-core/at-spi-bus-launcher") if os.path.exists(p)),
                    None)
    if not launcher:
        skip("at-spi-bus-launcher is not installed (package at-spi2-core)")
    processes.start([launcher, "--launch-immediately"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def address():
        probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                               capture_output=True, text=True)
        return probe.returncode == 0 and "unix:" in probe.stdout

    if not wait_for(address, 15):
        skip("the accessibility bus (org.a11y.Bus) did not start")


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a window closing while it is walked
        return []


def showing(node, pyatspi):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def walk(node, depth=0):
    yield node, depth
    for child in children(node):
        if child is not None:
            yield from walk(child, depth + 1)


def describe(node):
    extra = ""
    acts = actions(node)
    if acts:
        extra = "  [" + ", ".join(acts) + "]"
    return f"{node.getRoleName()} \u201c{node.name}\u201d{extra}"


def find_button(app, names, pyatspi):
    for node, _ in walk(app):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name in names and showing(node, pyatspi):
            return node
    return None


def faults_of(app, pyatspi):
    """The showing controls a reader cannot use: each as 'role "name": what is missing'."""
    buttons = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
               pyatspi.ROLE_RADIO_BUTTON}
    fields = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT}
    choosers = {pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_LIST,
                pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON}
    found, checked = [], 0
    for node, _ in walk(app):
        role = node.getRole()
        if role not in buttons | fields | choosers or not showing(node, pyatspi):
            continue
        states = node.getState()
        if role in fields and not states.contains(pyatspi.STATE_EDITABLE):
            continue  # read-only text is a label, not a field
        checked += 1
        label = f"{node.getRoleName()} \u201c{node.name}\u201d"
        parent = node.parent
        if not node.name.strip() and parent is not None:
            label += (f" (child {node.getIndexInParent() + 1} of {parent.getRoleName()}"
                      f" \u201c{parent.name}\u201d)")
        if not node.name.strip():
            found.append(f"{label}: no name")
        names = set(actions(node))
        enabled = states.contains(pyatspi.STATE_ENABLED) or states.contains(pyatspi.STATE_SENSITIVE)
        if role in buttons and enabled and not names & {"Press", "press", "click", "Toggle"}:
            found.append(f"{label}: cannot be pressed (actions {sorted(names)})")
        if role in fields:
            try:
                node.queryEditableText()
            except NotImplementedError:
                found.append(f"{label}: its text cannot be edited")
            if not names & {"SetFocus", "activate", "Press"}:
                found.append(f"{label}: cannot be activated (actions {sorted(names)})")
        if role in choosers and not (names or _has_selection(node)):
            found.append(f"{label}: cannot be chosen from")
    return found, checked


def _has_selection(node):
    try:
        node.querySelection()
        return True
    except NotImplementedError:
        return False


def inner(check, editor):
    processes = Processes()
    home = tempfile.mkdtemp(prefix="lumaroo-atspi-home.")
    try:
        display = start_xvfb(processes)
        start_accessibility_bus(processes)
        try:
            import pyatspi  # connects to the accessibility bus as it is imported
        except ImportError:
            skip("pyatspi is not installed (package python3-pyatspi)")

        env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR"):
            env.pop(name, None)
        env.update({
            "DISPLAY": display, "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
            "LUMAROO_HOME": os.path.join(home, "store"), "HOME": os.path.join(home, "user"),
            # Ended by a signal: what it still holds then is no leak.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        os.makedirs(env["HOME"], exist_ok=True)
        editor_process = processes.start([editor], env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE)

        def application():
            if editor_process.poll() is not None:
                return "gone"
            desktop = pyatspi.Registry.getDesktop(0)
            for app in children(desktop):
                try:
                    if app is not None and app.get_process_id() == editor_process.pid:
                        return app
                except Exception:
                    continue
            return None

        app = wait_for(application, 30)
        if app == "gone" or app is None:
            err = editor_process.stderr.read().decode(errors="replace") if app == "gone" else ""
            print(f"FAIL: the editor never appeared on the accessibility bus\n{err}")
            return 1

        # The first start asks about tracking: answered the way a reader's user would.
        question = wait_for(lambda: find_button(app, {"Ask App Not to Track"}, pyatspi), 15)
        if question is not None:
            question.queryAction().doAction(actions(question).index("Press"))
        if not wait_for(lambda: find_button(app, {"Select Photo"}, pyatspi), 30):
            print("FAIL: the editor page never showed its Select Photo button")
            for node, depth in walk(app):
                print("  " * depth + describe(node))
            return 1
        time.sleep(0.5)  # the page's last layout pass

        for node, depth in walk(app):
            if depth == 0 or showing(node, pyatspi):
                print("  " * depth + describe(node))
        if not check:
            return 0
        faults, checked = faults_of(app, pyatspi)
        print(f"\n{checked} controls checked")
        if checked < 16:
            faults.append(f"only {checked} controls were found: the page is not all there")
        for fault in faults:
            print(f"FAULT: {fault}")
        return 1 if faults else 0
    finally:
        processes.stop()
        shutil.rmtree(home, ignore_errors=True)


def main():
    argv = sys.argv[1:]
    check = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    if len(rest) != 1:
        print(__doc__)
        return 2
    if not os.environ.get("LUMAROO_ATSPI_INNER"):
        return outer(argv)
    return inner(check, os.path.abspath(rest[0]))


if __name__ == "__main__":
    sys.exit(main())
