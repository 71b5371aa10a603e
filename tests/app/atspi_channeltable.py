#!/usr/bin/python3
"""The channel table as a screen reader and a keyboard reach it, on a private X server.

Starts Xvfb, D-Bus and the accessibility bus, a simulated module (modsim) and
modcfg-bw (as atspi_window.py does); OPEN through its accessible action, then
Edit > Channel Table... through the menu item. Checks the table is a table
with named column headers; pastes three rows of tab-separated text with
Ctrl+V from the clipboard, pastes three others and undoes that paste, chooses
the TX tone "100.0 Hz" from the cell's list by keyboard, and runs Write and
Verify from the table. The module then holds the three rows and the tone
(modcfgctl verify with a plan of them).

usage: atspi_channeltable.py MODCFG_BW MODSIM MODCFGCTL
Exit 0: passed, 1: failed, 77: a part the test needs is missing.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_window import STEP_TIMEOUT, Failed, Window, descendants, main_of, wait_for  # noqa: E402

FIRST_ROWS = [("145.5000", "145.5000", "simplex"),
              ("145.6000", "145.0000", "-0.6000"),
              ("438.1000", "430.5000", "-7.6000")]
UNDONE_ROWS = [("146.0000", "146.0000", "simplex"),
               ("146.1000", "146.1000", "simplex"),
               ("146.2000", "146.2000", "simplex")]
COLUMNS = ["RX frequency (MHz)", "TX frequency (MHz)", "Offset (MHz)", "TX tone", "RX tone", "Squelch", "Bandwidth"]


def tsv(rows):
    return "".join("\t".join(row) + "\n" for row in rows)


def main():
    return main_of(__doc__, ("xdotool", "xclip"), "modcfg-atspi-table-", run)


def run(session, pyatspi, window_program, modsim, modcfgctl):
    window = Window(session, pyatspi, window_program, modsim)
    app, find, text_of, press = window.app, window.find, window.text_of, window.press

    def keys(*names):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *names], env=session.env, check=True,
                       timeout=STEP_TIMEOUT)

    def to_clipboard(text):
        # -quiet: xclip stays in the foreground, serving the clipboard until
        # another owner takes it (the next copy) or the session ends.
        owner = session.start(["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        wait_for("the clipboard", lambda: subprocess.run(
            ["xclip", "-o", "-selection", "clipboard"], env=session.env, capture_output=True, text=True,
            timeout=STEP_TIMEOUT).stdout == text)

    frame = wait_for("the main window", lambda: find(pyatspi.ROLE_FRAME))
    press(wait_for("the OPEN button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "OPEN")))
    wait_for("the module's model", lambda: text_of(find(pyatspi.ROLE_TEXT, "Model")) == "KV100")

    menubar = find(pyatspi.ROLE_MENU_BAR, within=frame)
    menus = [menubar.getChildAtIndex(i).name for i in range(menubar.childCount)]
    if "Edit" not in menus:
        raise Failed("no Edit menu among " + repr(menus))
    press(wait_for("the Channel Table item", lambda: find(pyatspi.ROLE_MENU_ITEM, "Channel Table…")))
    dialog = wait_for("the Channel Table window", lambda: find(pyatspi.ROLE_DIALOG, "Channel Table", prefix=True))
    table = wait_for("the table", lambda: find(pyatspi.ROLE_TABLE, "Channels", within=dialog))

    # A table with named column headers, a row per channel.
    cells = table.queryTable()
    headers = [cells.getColumnHeader(i).name if cells.getColumnHeader(i) else cells.getColumnDescription(i)
               for i in range(cells.nColumns)]
    if headers != COLUMNS or cells.nRows != 16:
        raise Failed("table of %d rows with column headers %r" % (cells.nRows, headers))

    def cell(row, column):
        node = cells.getAccessibleAt(row, column)
        return node.name if node is not None else None

    def modified():
        return dialog.name.endswith("*")

    # The keyboard goes to the table's window, its table focused on channel 1.
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Channel Table"],
                           env=session.env, capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if found.returncode != 0 or not found.stdout.split():
        raise Failed("no X window for the table: " + found.stderr)
    table_window = found.stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", table_window], env=session.env,
                   timeout=STEP_TIMEOUT, check=True)
    wait_for("the table's window active", lambda: dialog.getState().contains(pyatspi.STATE_ACTIVE))

    if modified():
        raise Failed("the table is marked modified before any edit: " + dialog.name)
    to_clipboard(tsv(FIRST_ROWS))
    keys("ctrl+v")
    wait_for("the first rows pasted", lambda: [tuple(cell(r, c) for c in range(3)) for r in range(3)] == FIRST_ROWS)
    if not modified():
        raise Failed("no modified mark after the paste: " + dialog.name)
    to_clipboard(tsv(UNDONE_ROWS))
    keys("ctrl+v")
    wait_for("the second rows pasted", lambda: cell(2, 0) == UNDONE_ROWS[2][0])
    press(wait_for("the Undo button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Undo", within=dialog)))
    wait_for("the second paste undone",
             lambda: [tuple(cell(r, c) for c in range(3)) for r in range(3)] == FIRST_ROWS)

    # The TX tone from the cell's list: Right to the column, F2 opens the
    # list, the arrow keys pick the tone, Return takes it.
    keys("Right", "Right", "Right")
    wait_for("the TX tone cell focused", lambda: cells.getAccessibleAt(0, 3).getState().contains(
        pyatspi.STATE_FOCUSED))
    keys("F2")
    # The list (the cell's editor) takes the keyboard from the table.
    wait_for("the tone list", lambda: not table.getState().contains(pyatspi.STATE_FOCUSED))
    # Home is "none", the list's first entry; 100.0 Hz is the 12th CTCSS tone
    # after it. (Typing "100" finds it too, but only while the keys come
    # within the type-ahead interval, which a loaded machine does not promise.)
    keys("Home", *["Down"] * 12)
    keys("Return")
    wait_for("the tone chosen", lambda: cell(0, 3) == "100.0 Hz" and cell(15, 3) == "100.0 Hz")

    shots = os.environ.get("MODCFG_TEST_SHOTS")
    if shots and shutil.which("xwd"):  # the table's window to look at, in XWD
        subprocess.run(["xwd", "-silent", "-id", table_window, "-out", os.path.join(shots, "channel-table.xwd")],
                       env=session.env, timeout=STEP_TIMEOUT)

    write = wait_for("the Write and Verify button",
                     lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Write and Verify…", within=dialog))

    def result_box():
        for node in descendants(app):
            if node.getRole() not in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG) or node.name.startswith("Channel"):
                continue
            for label in descendants(node):
                if label.getRole() == pyatspi.ROLE_LABEL and (label.name or text_of(label)):
                    return node, label.name or text_of(label)
        return None

    def what_the_window_says():
        """The table's own message and the status bar, for a failure's report."""
        labels = [label.name or text_of(label) for label in descendants(dialog) if label.getRole() == pyatspi.ROLE_LABEL]
        bar = find(pyatspi.ROLE_STATUS_BAR)
        return "the table says %r; the status bar says %r" % (" | ".join(t for t in labels if t),
                                                              bar.name if bar is not None else None)

    for attempt in range(3):
        press(write)
        try:
            box, said = wait_for("the result box", result_box)
        except Failed as failure:
            raise Failed("%s (%s)" % (failure, what_the_window_says()))
        press(wait_for("the box's OK button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=box)))
        wait_for("the box closed", lambda: result_box() is None)
        # The window waits 51 x 10 ms for each reply; on a loaded machine one
        # may come too late or cut short, and the command is run again.
        if "No reply" not in said and "Unexpected reply to the read request" not in said:
            break
    if not said.startswith("Written and verified"):
        raise Failed("Write and Verify said: " + said)
    wait_for("the modified mark gone", lambda: not modified())
    main_rx = wait_for("channel 2's RX field", lambda: find(pyatspi.ROLE_TEXT, "Channel 2 RX frequency"))
    if text_of(main_rx) != FIRST_ROWS[1][0]:
        raise Failed("the main window shows channel 2 RX " + text_of(main_rx))

    # CLOSE, then the module holds the rows and the tone for modcfgctl too.
    press(wait_for("the CLOSE button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "CLOSE")))
    wait_for("the port closed", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "OPEN"))
    plan_path = os.path.join(session.root, "expected.json")
    with open(plan_path, "w") as plan:
        json.dump({"format": "modcfg-plan", "version": 2, "edition": "bw",
                   "channels": [{"channel": n + 1, "rx": rx, "tx": tx} for n, (rx, tx, _) in enumerate(FIRST_ROWS)],
                   "tx_tone": "CTCSS 100.0"}, plan)
    verify = subprocess.run([modcfgctl, "-p", "COM1", "verify", plan_path], env=session.env, capture_output=True,
                            text=True, timeout=STEP_TIMEOUT)
    if verify.returncode != 0:
        raise Failed("modcfgctl verify: %d %s" % (verify.returncode, verify.stderr))
    print("PASS: table with headers %r; pasted, undone, tone chosen by keyboard, written and verified" % headers)
    return 0


if __name__ == "__main__":
    sys.exit(main())
