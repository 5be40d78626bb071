#!/usr/bin/env python3
"""The built game on SDL's Wayland driver, in Weston's desktop on a 1280x720 screen, its panel on top:
the whole window shows, at 3:4, and plays with real key presses. Weston runs on its X11 backend inside an
X server, which gives it a keyboard and screenshots; its headless backend has no seat, and SDL 2.26 stops
at its video start there.

Usage: python3 -m tests.program.wayland_test BRAMBIT ASSETS_DIR LAYOUT_JSON   (from the repository)
"""

import os
import subprocess
import sys
import tempfile
import time

from tests.lib import harness
from tests.lib.harness import check
from tests.lib.layout import Layout, Screen
from tests.program.small_screen_test import in_game, once_shown

SCREEN = (1280, 720)
SOCKET = "brambit-test"


class Seen(Screen):
    """The game's picture cut out of a screenshot of the whole desktop."""

    def __init__(self, shot, box, layout):
        x0, y0, x1, y1 = box
        pixels = bytes(v for pixel in shot.region(x0, y0, x1, y1) for v in pixel)
        self.shot = harness.Screenshot(b"P6 %d %d 255\n" % (x1 - x0, y1 - y0) + pixels)
        self.layout = layout


def picture_box(shot, background):
    """The smallest box around the pixels of the game's background colour (give or take the scaling's
    rounding), or None: nothing else on Weston's desktop has it."""
    xs, ys = [], []
    for y in range(shot.height):
        for x in range(0, shot.width, 2):
            if all(abs(a - b) <= 2 for a, b in zip(shot.pixel(x, y), background)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) + 2, max(ys) + 1


def desktop(server):
    return harness.screenshot(server, "root")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, assets, layout = sys.argv[1], sys.argv[2], Layout(sys.argv[3])
    width, height = SCREEN
    with harness.XServer(f"{width}x{height}x24") as server, tempfile.TemporaryDirectory() as runtime:
        os.chmod(runtime, 0o700)
        wayland = {"XDG_RUNTIME_DIR": runtime}
        with harness.Program(["weston", "--backend=x11-backend.so", f"--width={width}", f"--height={height}",
                              "--use-pixman", f"--socket={SOCKET}", "--idle-time=0"], server, env=wayland,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
            end = time.monotonic() + 20
            while not os.path.exists(os.path.join(runtime, SOCKET)) and time.monotonic() < end:
                time.sleep(0.1)
            check(os.path.exists(os.path.join(runtime, SOCKET)), "Weston's desktop starts")
            wayland.update(WAYLAND_DISPLAY=SOCKET, SDL_VIDEODRIVER="wayland")
            with harness.Program([program], server, cwd=assets, env=wayland, stdout=subprocess.DEVNULL) as game:
                box, end = None, time.monotonic() + 20
                while box is None and game.running() and time.monotonic() < end:
                    time.sleep(0.5)
                    box = picture_box(desktop(server), layout.background)
                check(box is not None, "the game's window shows on the Wayland desktop")
                if box is None:
                    return
                x0, y0, x1, y1 = box
                shown_width, shown_height = x1 - x0, y1 - y0
                # A window cut by the screen's edge or covered by the panel shows a picture of another shape.
                check(abs(shown_width * layout.height - shown_height * layout.width) <= 2 * layout.height,
                      f"the whole window shows: {shown_width}x{shown_height} at {x0},{y0}, 3:4")
                scaled = layout.scaled(shown_width, shown_height)
                start = Seen(desktop(server), box, scaled)
                check(start.has_text(scaled.title) and start.has_text(scaled.prompt),
                      "the start screen shows the title and the prompt where they belong")
                # Weston gives the keyboard to the window it has just shown; no click, which would land where
                # Weston's own pointer is (its panel's launcher, at first).
                harness.xdotool(server, "key", "p")
                first = once_shown(lambda: Seen(desktop(server), box, scaled), in_game)
                harness.xdotool(server, "keydown", "Left")
                time.sleep(0.5)
                harness.xdotool(server, "keyup", "Left")
                moved = Seen(desktop(server), box, scaled)
                check(first.has_text(scaled.time) and 0 <= moved.basket_x() < first.basket_x(),
                      f"p starts a game, the basket shows and Left moves it "
                      f"(x {first.basket_x()}, then {moved.basket_x()})")
                harness.xdotool(server, "key", "Escape")
                status = game.wait(10)
                check(status == 0, f"Esc ends the program with status 0 (got {status})")
    harness.finish()


if __name__ == "__main__":
    main()
