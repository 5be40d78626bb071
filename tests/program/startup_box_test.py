#!/usr/bin/env python3
"""Where a failed start-up is seen: in a message box as well as on standard error when the environment asks
for one (BRAMBIT_MESSAGE_BOX=1, which the menu entry's `brambit --message-box` sets), and on standard
error alone otherwise, whether that is a pipe, a file or a terminal.

Usage: python3 -m tests.program.startup_box_test BRAMBIT LAYOUT_JSON   (from the repository; LAYOUT_JSON is
the build's layout.json, which names the caption)
       python3 -m tests.program.startup_box_test --menu ENTRY LAYOUT_JSON   (an installed menu entry)

The game is started in an empty folder, so it fails on its first file. A click on OK dismisses the box,
after which the game has to end with status 1. With --menu, the installed game is started from its menu
entry as a desktop starts it (gio launch), with a sound driver that does not exist, so that it fails on its
sound: the box has to appear, and to go once it is dismissed, since the game then ends.
"""

import os
import pty
import re
import subprocess
import sys
import tempfile
import time

from tests.lib import harness
from tests.lib.harness import check
from tests.lib.layout import Layout

# How long a game that shows no box may take to fail, and how long a box may take to appear (seconds).
FAIL_WITHIN = 20
BOX_WITHIN = 20


def message_box(server, caption, timeout, alive=lambda: True):
    """The id of a dialog window with the game's caption, the box SDL shows, or None if none comes within
    timeout seconds while alive() holds. Its caption is written in a form xdotool does not read, so the
    windows are listed and asked for their type and name."""
    end = time.monotonic() + timeout
    while time.monotonic() < end and alive():
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=server.env, capture_output=True,
                              text=True).stdout
        for window in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
            props = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE", "_NET_WM_NAME"],
                                   env=server.env, capture_output=True, text=True).stdout
            if "_NET_WM_WINDOW_TYPE_DIALOG" in props and re.search(re.escape(caption) + '"$', props, re.M):
                return window
        time.sleep(0.1)
    return None


def dismiss(server, box):
    """Clicks the box's one button, centred along its bottom (a bare Xvfb sends it no keys it takes)."""
    info = subprocess.run(["xwininfo", "-id", box], env=server.env, capture_output=True, text=True).stdout
    width = int(re.search(r"Width: (\d+)", info).group(1))
    height = int(re.search(r"Height: (\d+)", info).group(1))
    harness.xdotool(server, "mousemove", "--window", box, str(width // 2), str(height - 40))
    harness.xdotool(server, "click", "1")


def run(server, game, caption, folder, env, stderr_to):
    """Starts the game; returns (whether a box showed, exit status, what standard error got)."""
    env = {k: v for k, v in env.items() if v is not None}
    with tempfile.TemporaryFile() as file:
        terminal = None
        if stderr_to == "pipe":
            stderr = subprocess.PIPE
        elif stderr_to == "file":
            stderr = file
        else:
            terminal, stderr = pty.openpty()
        program = harness.Program([game], server, cwd=folder, env=env, stderr=stderr)
        with program:
            if terminal is not None:
                os.close(stderr)
            box = message_box(server, caption, BOX_WITHIN if env.get("BRAMBIT_MESSAGE_BOX") else 3, program.running)
            if box:
                dismiss(server, box)
            status = program.wait(FAIL_WITHIN)
            if stderr_to == "pipe":
                said = program.process.stderr.read()
            elif stderr_to == "file":
                file.seek(0)
                said = file.read()
            else:
                said = b""
                while True:
                    try:
                        chunk = os.read(terminal, 4096)
                    except OSError:
                        break
                    if not chunk:
                        break
                    said += chunk
                os.close(terminal)
        return box is not None, status, said.decode(errors="replace")


def from_menu(entry, caption):
    """The installed menu entry, started by gio as a desktop starts it, where the game cannot start."""
    with harness.XServer() as server:
        env = dict(server.env, SDL_AUDIODRIVER="no-such-driver")
        env.pop("BRAMBIT_MESSAGE_BOX", None)
        subprocess.run(["gio", "launch", entry], env=env, timeout=FAIL_WITHIN, check=True)
        box = message_box(server, caption, BOX_WITHIN)
        check(box is not None, "started from the menu entry where it cannot start, it shows a message box")
        if box:
            dismiss(server, box)
            check(gone_within(server, caption, FAIL_WITHIN), "the box goes once dismissed: the game ends")
    harness.finish()


def gone_within(server, caption, seconds):
    """Whether no box with the caption is left within that many seconds."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if message_box(server, caption, 0.1) is None:
            return True
        time.sleep(0.2)
    return False


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--menu":
        from_menu(sys.argv[2], Layout(sys.argv[3]).name)
        return
    game = os.path.abspath(sys.argv[1])
    caption = Layout(sys.argv[2]).name
    # variable, where standard error goes, whether a box is wanted.
    cases = [
        ("1", "pipe", True),
        ("1", "terminal", True),
        (None, "pipe", False),
        (None, "file", False),
        (None, "terminal", False),
        ("0", "pipe", False),
        ("", "pipe", False),
    ]
    with tempfile.TemporaryDirectory() as folder, harness.XServer() as server:
        server.env.pop("BRAMBIT_MESSAGE_BOX", None)
        for variable, stderr_to, wanted in cases:
            name = f"BRAMBIT_MESSAGE_BOX={variable!r}, standard error to a {stderr_to}"
            box, status, said = run(server, game, caption, folder, {"BRAMBIT_MESSAGE_BOX": variable}, stderr_to)
            check(box == wanted, f"{name}: {'a' if box else 'no'} message box")
            check(status == 1, f"{name}: status {status}, 1 wanted")
            check(said.count("brambit: ") == 1 and "not found" in said,
                  f"{name}: the one line on standard error ({said.strip()[:200]!r})")
    harness.finish()


if __name__ == "__main__":
    main()
