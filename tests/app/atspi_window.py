#!/usr/bin/python3
"""What a screen reader finds in modcfg-bw, over AT-SPI on a private X server.

Starts Xvfb, a D-Bus session bus and the accessibility bus, a simulated
module (modsim) and `modcfg-bw PLAN`; then checks that every operable control
has a name, that the 32 frequency fields have 32 different names, that the
menu bar is there, and runs OPEN -> Module > Write and Verify through
accessible actions. The module holds the plan afterwards (modcfgctl verify).

usage: atspi_window.py MODCFG_BW MODSIM MODCFGCTL
Exit 0: passed, 1: failed, 77: a part the test needs is missing.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
STEP_TIMEOUT = 60  # seconds for any one wait; generous for a busy machine


class Failed(Exception):
    pass


def wait_for(what, predicate, timeout=STEP_TIMEOUT, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed("timed out waiting for " + what)
        time.sleep(interval)


class Session:
    """The processes of one run, ended in reverse order."""

    def __init__(self, root):
        self.root = root
        self.processes = []
        self.env = dict(os.environ)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)
        runtime = os.path.join(root, "run")
        os.mkdir(runtime, 0o700)
        self.env.update({
            "XDG_RUNTIME_DIR": runtime,
            "XDG_STATE_HOME": os.path.join(root, "state"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "HOME": root,
            "NO_AT_BRIDGE": "0",
        })

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(10)
        pid = self.env.get("DBUS_SESSION_BUS_PID")
        if pid:
            try:
                os.kill(int(pid), signal.SIGTERM)
            except (ProcessLookupError, ValueError):
                pass

    def start_display(self):
        # -noreset: the helpers below connect and leave before the window
        # starts, and a server resetting after its last client refuses
        # whoever connects meanwhile.
        server = self.start(["Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                             "1280x1024x24"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = b""
        deadline = time.monotonic() + STEP_TIMEOUT
        os.set_blocking(server.stdout.fileno(), False)
        while not line.endswith(b"\n"):
            if time.monotonic() > deadline or server.poll() is not None:
                raise Failed("Xvfb did not start")
            chunk = server.stdout.read()
            if chunk:
                line += chunk
            else:
                time.sleep(0.05)
        self.env["DISPLAY"] = ":" + line.decode().strip()

    def start_buses(self):
        out = subprocess.run(["dbus-launch", "--sh-syntax"], env=self.env, capture_output=True, text=True,
                             timeout=STEP_TIMEOUT, check=True).stdout
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SESSION_BUS_PID"):
            match = re.search(name + r"='?([^';\n]+)'?;", out)
            if not match:
                raise Failed("dbus-launch gave no " + name + ": " + out)
            self.env[name] = match.group(1)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def bus_up():
            result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                     "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True,
                                    timeout=STEP_TIMEOUT)
            return result.returncode == 0 and "unix:" in result.stdout
        wait_for("the accessibility bus", bus_up, interval=0.2)


def descendants(node, depth=0):
    """Every accessible below `node` (a bounded walk: menus are not opened)."""
    if node is None or depth > 40:
        return
    try:
        count = node.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        if child is None:
            continue
        yield child
        yield from descendants(child, depth + 1)



def main_of(doc, tools, prefix, run):
    """The scripts' main: checks what the test needs (77 when missing), starts
    the display and the buses, and runs `run(session, pyatspi, window_program,
    modsim, modcfgctl)`; a failure leaves the screen in MODCFG_TEST_SCREENSHOT
    (XWD) when that is set."""
    if len(sys.argv) != 4:
        print(doc, file=sys.stderr)
        return 2
    window_program, modsim, modcfgctl = sys.argv[1:]
    for tool in ("Xvfb", "dbus-launch", "dbus-send") + tuple(tools):
        if not shutil.which(tool):
            print("SKIP: needs " + tool, file=sys.stderr)
            return SKIP
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        print("SKIP: needs at-spi2-core", file=sys.stderr)
        return SKIP
    try:
        import pyatspi
    except ImportError:
        print("SKIP: needs python3-pyatspi", file=sys.stderr)
        return SKIP

    root = tempfile.mkdtemp(prefix=prefix)
    session = Session(root)
    try:
        session.start_display()
        session.start_buses()
        return run(session, pyatspi, window_program, modsim, modcfgctl)
    except Failed as failure:
        print("FAIL: " + str(failure), file=sys.stderr)
        shot = os.environ.get("MODCFG_TEST_SCREENSHOT")
        if shot and shutil.which("xwd"):  # the screen as the failure left it, in XWD
            subprocess.run(["xwd", "-silent", "-root", "-out", shot], env=session.env, timeout=STEP_TIMEOUT)
        return 1
    finally:
        session.close()
        shutil.rmtree(root, ignore_errors=True)


class Window:
    """A simulated module as COM1 and the window program on the accessibility
    bus, with the look-ups and actions the scripts use."""

    def __init__(self, session, pyatspi, window_program, modsim, args=()):
        self.pyatspi = pyatspi
        ports = os.path.join(session.env["XDG_RUNTIME_DIR"], "modcfg")
        os.makedirs(ports, 0o700)
        module = session.start([modsim, "--port", "1", "--dir", ports, "--edition", "bw", "--model", "KV100",
                                "--version", "1.2"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("modsim's port", lambda: os.path.exists(os.path.join(ports, "COM1")) or module.poll() is not None)
        if module.poll() is not None:
            raise Failed("modsim ended at once")
        # libxkbcommon-x11 strndup()s a keymap name without its NUL, which
        # AddressSanitizer's strict string checks report inside the library.
        if session.env.get("ASAN_OPTIONS"):
            session.env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        session.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        session.env["QT_QPA_PLATFORM"] = "xcb"
        self.process = session.start([window_program, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.app = wait_for("the window on the accessibility bus", self._application, interval=0.25)

    def _application(self):
        if self.process.poll() is not None:
            raise Failed("modcfg-bw ended: " + self.process.stderr.read().decode(errors="replace"))
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == self.process.pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        return None

    def find(self, role, name=None, within=None, prefix=False):
        for node in descendants(within or self.app):
            try:
                if node.getRole() != role:
                    continue
                if name is None or node.name == name or (prefix and node.name.startswith(name)):
                    return node
            except Exception:
                continue
        return None

    @staticmethod
    def text_of(node):
        try:
            text = node.queryText()
            return text.getText(0, text.characterCount)
        except (NotImplementedError, AttributeError):
            return ""

    @staticmethod
    def press(node):
        action = node.queryAction()
        for index in range(action.nActions):
            if action.getName(index) in ("Press", "press", "click", "Click", "Toggle"):
                action.doAction(index)
                return
        action.doAction(0)

def main():
    return main_of(__doc__, ("xprop", "xwininfo"), "modcfg-atspi-", run)


def run(session, pyatspi, window_program, modsim, modcfgctl):
    plan_path = os.path.join(session.root, "plan.json")
    with open(plan_path, "w") as plan:
        json.dump({"format": "modcfg-plan", "version": 1, "edition": "bw",
                   "channels": [{"channel": 1, "tx": "431.1250", "rx": "431.1250"},
                                {"channel": 16, "tx": "439.9875"}],
                   "squelch": 6, "bandwidth": "25k"}, plan)

    window = Window(session, pyatspi, window_program, modsim, [plan_path])
    app, find, text_of, press = window.app, window.find, window.text_of, window.press

    # The desktop entry's StartupWMClass is the window's instance name, and
    # the window carries its icon.
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=session.env, capture_output=True, text=True,
                          timeout=STEP_TIMEOUT).stdout
    top = re.search(r"^\s*(0x[0-9a-f]+) .*\(\"[^\"]*\" \"[^\"]*\"\)\s+969x\d+", tree, re.MULTILINE)
    if not top:
        raise Failed("no 969 pixels wide top-level window with a WM_CLASS: " + tree)
    props = subprocess.run(["xprop", "-id", top.group(1), "WM_CLASS", "_NET_WM_ICON"], env=session.env,
                           capture_output=True, text=True, timeout=STEP_TIMEOUT)
    wm_class = re.search(r'WM_CLASS\(STRING\) = "([^"]*)"', props.stdout)
    if not wm_class or wm_class.group(1) != os.path.basename(window_program):
        raise Failed("WM_CLASS of the window: " + props.stdout + props.stderr)
    if "_NET_WM_ICON(CARDINAL) = " not in props.stdout:
        raise Failed("the window has no icon: " + props.stdout)

    # Every control a person can operate has a name of its own.
    operable = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT,
                pyatspi.ROLE_ENTRY, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU, pyatspi.ROLE_SPIN_BUTTON}
    def name_of(node):
        """The name a screen reader speaks: a list is named by its label."""
        if node.getRole() == pyatspi.ROLE_COMBO_BOX:
            for relation in node.getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets() > 0:
                    return relation.getTarget(0).name
            return ""
        return node.name

    frame = wait_for("the main window", lambda: find(pyatspi.ROLE_FRAME))
    unnamed, names, controls = [], [], 0
    for node in descendants(frame):
        role = node.getRole()
        if role not in operable:
            continue
        if role == pyatspi.ROLE_TEXT and node.parent is not None and node.parent.getRole() == pyatspi.ROLE_COMBO_BOX:
            continue  # the line edit inside an editable list speaks for the list
        controls += 1
        name = name_of(node)
        if not name.strip():
            unnamed.append(node.getRoleName() + " " + repr(node.name or text_of(node)))
        names.append(name)
    if unnamed:
        raise Failed("controls without a name: " + ", ".join(unnamed))
    # The text field inside an editable list is reached on its own too (by
    # Tab, by a screen reader's flat review): it is named after its list.
    inner = [(name_of(node.parent), node.name) for node in descendants(frame)
             if node.getRole() == pyatspi.ROLE_TEXT and node.parent is not None
             and node.parent.getRole() == pyatspi.ROLE_COMBO_BOX]
    misnamed = [pair for pair in inner if pair[1] != pair[0]]
    if not inner or misnamed:
        raise Failed("text fields in lists not named after their list: " + repr(misnamed or inner))
    frequency = [n for n in names if re.fullmatch(r"Channel (\d+) (TX|RX) frequency", n)]
    if len(frequency) != 32 or len(set(frequency)) != 32:
        raise Failed("expected 32 different frequency field names, found %d (%d different)"
                     % (len(frequency), len(set(frequency))))
    for name in ("Port", "Model", "Version", "TX CTCSS tone", "TX DCS code", "RX CTCSS tone", "RX DCS code",
                 "Squelch", "Bandwidth", "Volume", "OPEN", "READ", "SET", "DEFAULT"):
        if name not in names:
            raise Failed("no control named " + repr(name) + " among " + repr(sorted(set(names))))

    menubar = find(pyatspi.ROLE_MENU_BAR, within=frame)
    if menubar is None:
        raise Failed("no menu bar")
    menus = [menubar.getChildAtIndex(i).name for i in range(menubar.childCount)]
    if menus[:4] != ["File", "Edit", "Module", "Help"]:
        raise Failed("menu bar holds " + repr(menus))

    # A tone list tells the tone in hertz.
    ctcss = next((n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_COMBO_BOX
                  and name_of(n) == "TX CTCSS tone"), None)
    if ctcss is None or not ctcss.description:
        raise Failed("the TX CTCSS tone list has no description")

    # OPEN through its accessible action: the module is found, its READ runs,
    # then the plan given on the command line fills the editor.
    press(wait_for("the OPEN button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "OPEN")))
    wait_for("the module's model", lambda: text_of(find(pyatspi.ROLE_TEXT, "Model")) == "KV100")
    wait_for("the plan in the editor",
             lambda: text_of(find(pyatspi.ROLE_TEXT, "Channel 16 TX frequency")) == "439.9875")

    # Module > Write and Verify through the menu item's action. The window
    # waits 51 x 10 ms for each reply; on a loaded machine (or under a
    # sanitizer) one may come too late, and the command is run again.
    write = wait_for("the Write and Verify item", lambda: find(pyatspi.ROLE_MENU_ITEM, "Write and Verify…"))

    def result_box():
        for role in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
            for node in descendants(app):
                if node.getRole() != role:
                    continue
                texts = [n.name for n in descendants(node) if n.getRole() == pyatspi.ROLE_LABEL]
                texts += [text_of(n) for n in descendants(node) if n.getRole() == pyatspi.ROLE_LABEL]
                for text in texts:
                    if text:
                        return node, text
        return None

    for attempt in range(3):
        wait_for("Write and Verify enabled", lambda: write.getState().contains(pyatspi.STATE_ENABLED))
        press(write)
        box, text = wait_for("the result box", result_box)
        press(wait_for("the box's OK button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=box)))
        wait_for("the box closed", lambda: result_box() is None)
        if "No reply" not in text:
            break
    if not text.startswith("Written and verified"):
        raise Failed("Write and Verify said: " + text)

    backups = os.path.join(session.env["XDG_STATE_HOME"], "modcfg", "backups")
    if not os.path.isdir(backups) or not os.listdir(backups):
        raise Failed("no backup in " + backups)

    # CLOSE, then the module holds the plan for modcfgctl too.
    press(wait_for("the CLOSE button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "CLOSE")))
    wait_for("the port closed", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "OPEN"))
    verify = subprocess.run([modcfgctl, "-p", "COM1", "verify", plan_path], env=session.env, capture_output=True,
                            text=True, timeout=STEP_TIMEOUT)
    if verify.returncode != 0:
        raise Failed("modcfgctl verify: %d %s" % (verify.returncode, verify.stderr))
    print("PASS: %d operable controls named, 32 frequency fields, menu bar %s, written and verified" % (controls, menus))
    return 0


if __name__ == "__main__":
    sys.exit(main())
