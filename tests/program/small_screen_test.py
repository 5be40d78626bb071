#!/usr/bin/env python3
"""The built game on screens of laptops, netbooks and handhelds, with the work area a desktop's panel leaves
set on the root window as the desktop sets it, one of them under a window manager that frames the window:
the window fits the work area at 3:4, frame included, as large as it fits, or at exactly its own size where
that fits, and shows the whole game, played with real key presses; and a window the system resizes.

Usage: python3 -m tests.program.small_screen_test BRAMBIT ASSETS_DIR LAYOUT_JSON   (from the repository)

play_fitted() is also the Windows zip's test under Wine on a small screen (wine_play_test.py).
"""

import contextlib
import math
import re
import subprocess
import sys
import tempfile
import time

from tests.lib import harness
from tests.lib.harness import check
from tests.lib.layout import Layout, Screen

# Screens as players have them: (what, screen size, work area x, y, width, height, window manager or None).
SCREENS = [
    ("a 1080p screen with a bottom panel", (1920, 1080), (0, 0, 1920, 1032), None),
    ("a 720p screen", (1280, 720), (0, 0, 1280, 720), None),
    ("a 1366x768 laptop with a top panel", (1366, 768), (0, 32, 1366, 736), None),
    ("a 1366x768 laptop with a top panel and Openbox", (1366, 768), (0, 32, 1366, 736), "openbox"),
    ("a 1280x800 handheld with a bottom panel", (1280, 800), (0, 0, 1280, 756), None),
    ("a 1024x600 netbook", (1024, 600), (0, 0, 1024, 600), None),
]


def set_work_area(server, area):
    """Sets the root window's work area as a desktop's panel does."""
    subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                    ",".join(str(v) for v in area)], env=server.env, timeout=15, check=True)


def xprop(server, *args):
    return subprocess.run(["xprop", *args], env=server.env, capture_output=True, text=True, timeout=15,
                          check=False).stdout


def geometry(server, window):
    """The window's picture's position and size on the screen: (x, y, width, height). xwininfo's, since
    xdotool counts a window manager's frame into the position."""
    out = subprocess.run(["xwininfo", "-id", window], env=server.env, capture_output=True, text=True,
                         timeout=15, check=True).stdout
    values = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
    return tuple(int(values[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def frame_extents(server, window):
    """The frame a window manager drew around the window: (left, right, top, bottom), nothing without one."""
    said = xprop(server, "-id", window, "_NET_FRAME_EXTENTS")
    numbers = [int(n) for n in re.findall(r"\d+", said.split("=")[-1])]
    return tuple(numbers) if len(numbers) == 4 else (0, 0, 0, 0)


def start_window_manager(server, command):
    """Starts the window manager, back once it has said so on the root window."""
    manager = harness.Program([command], server, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 20
    while "window id" not in xprop(server, "-root", "_NET_SUPPORTING_WM_CHECK") and time.monotonic() < end:
        time.sleep(0.1)
    return manager


def once_shown(look, shown, seconds=10):
    """The first screen look() takes on which shown(screen) holds, or the last one after seconds: a loaded
    machine may take longer than a frame or two to show what a key asked for."""
    end = time.monotonic() + seconds
    screen = look()
    while not shown(screen) and time.monotonic() < end:
        time.sleep(0.2)
        screen = look()
    return screen


def started_screen(screen):
    """The start screen is up: its prompt shows and the score lines' place is blank (a black window, which
    reads as text everywhere, is not)."""
    return screen.has_text(screen.layout.prompt) and not screen.has_text(screen.layout.scores)


def in_game(screen):
    """A game is on: the time label shows, and the basket, which starts in the middle (a black window reads
    as one run from the left edge)."""
    return screen.has_text(screen.layout.time) and screen.basket_x() > 0


def play_fitted(server, game, layout, area, what, scale=1, frame=0):
    """Checks the game's window on a screen with the work area (x, y, width, height) at the desktop's scale:
    where it stands, its start screen, a game begun with p, the basket at the bottom steered both ways, and
    Esc. frame: the pixels of height a frame may take that the X server does not see (Wine's own)."""
    window = game.window(layout.caption, timeout=30)
    check(window is not None, f"{what}: the window opens")
    if window is None:
        return
    time.sleep(0.8)
    x, y, width, height = geometry(server, window)
    left, right, top, bottom = frame_extents(server, window)
    ax, ay, aw, ah = area
    inside = ax <= x - left and ay <= y - top and x + width + right <= ax + aw and y + height + bottom <= ay + ah
    check(inside, f"{what}: the window ({width}x{height} at {x},{y}, frame {left},{right},{top},{bottom}) lies "
                  f"inside the work area {aw}x{ah} at {ax},{ay}")
    # The room for the picture: the work area less the frame.
    aw, ah = aw - left - right, ah - top - bottom
    wanted = round(layout.width * scale), round(layout.height * scale)
    if aw >= wanted[0] and ah >= wanted[1] + frame:
        check((width, height) == wanted, f"{what}: where it fits, the window is exactly {wanted[0]}x{wanted[1]}")
    else:
        check(width * layout.height == height * layout.width, f"{what}: the window is 3:4")
        # The next size up of the same shape.
        step = math.gcd(layout.width, layout.height)
        larger = width + layout.width // step, height + layout.height // step
        check(larger[0] > aw or larger[1] > ah - frame, f"{what}: no larger 3:4 window fits the work area")
    if not inside:
        # Partly off the screen, it shows no whole picture to look at.
        harness.press(server, window, "Escape")
        return
    scaled = layout.scaled(width, height)

    start = once_shown(lambda: Screen(server, window, scaled), started_screen)
    check(start.has_text(scaled.title) and start.has_text(scaled.prompt) and not start.has_text(scaled.scores),
          f"{what}: the start screen shows the title and the prompt where they belong")
    harness.press(server, window, "p")
    first = once_shown(lambda: Screen(server, window, scaled), in_game)
    check(first.has_text(scaled.score) and first.has_text(scaled.top_score) and first.has_text(scaled.time),
          f"{what}: the game shows both score lines and the time label")
    x0 = first.basket_x()
    # The basket starts in the middle, so a half-second sweep each way keeps it off the edges.
    harness.hold(server, window, "Left", True)
    time.sleep(0.5)
    harness.hold(server, window, "Left", False)
    x1 = Screen(server, window, scaled).basket_x()
    harness.hold(server, window, "Right", True)
    time.sleep(0.8)
    harness.hold(server, window, "Right", False)
    x2 = Screen(server, window, scaled).basket_x()
    check(0 <= x1 < x0 < x2, f"{what}: the basket shows at the bottom and Left and Right move it "
                             f"(x {x0}, then {x1}, then {x2})")
    check(game.running(), f"{what}: the game runs on")
    harness.press(server, window, "Escape")
    status = game.wait(10)
    check(status == 0, f"{what}: Esc ends the program with status 0 (got {status})")


def resized_by_the_system(server, program, assets, layout):
    """A window the system resizes (as a move to a monitor of another scale does) shows the whole picture at
    its new size, not the corner of it that fits: the start screen it waits on, then a game."""
    with harness.Program([program], server, cwd=assets, stdout=subprocess.DEVNULL) as game:
        window = game.window(layout.caption, timeout=30)
        check(window is not None, "resized: the window opens")
        if window is None:
            return
        once_shown(lambda: Screen(server, window, layout), started_screen)
        width, height = layout.width * 3 // 4, layout.height * 3 // 4
        harness.xdotool(server, "windowsize", window, str(width), str(height))
        scaled = layout.scaled(width, height)
        start = once_shown(lambda: Screen(server, window, scaled), started_screen)
        check(started_screen(start) and start.has_text(scaled.title),
              f"resized: at {width}x{height} the start screen shows the title and the prompt where they belong")
        harness.press(server, window, "p")
        check(in_game(once_shown(lambda: Screen(server, window, scaled), in_game)),
              "resized: the game shows the time label and the basket")
        harness.press(server, window, "Escape")
        check(game.wait(10) == 0, "resized: Esc ends the program with status 0")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, assets, layout = sys.argv[1], sys.argv[2], Layout(sys.argv[3])
    for what, (width, height), area, manager in SCREENS:
        with harness.XServer(f"{width}x{height}x24") as server, contextlib.ExitStack() as managed:
            if manager:
                managed.enter_context(start_window_manager(server, manager))
            # After the window manager, which sets a work area of its own as it starts.
            set_work_area(server, area)
            with tempfile.TemporaryFile() as errors:
                with harness.Program([program], server, cwd=assets, stdout=subprocess.DEVNULL,
                                     stderr=errors) as game:
                    play_fitted(server, game, layout, area, what)
                errors.seek(0)
                said = errors.read().decode(errors="replace").splitlines()
                check(not said, f"{what}: nothing said on standard error ({said})")
    with harness.XServer() as server:
        resized_by_the_system(server, program, assets, layout)
    harness.finish()


if __name__ == "__main__":
    main()
