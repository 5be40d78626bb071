#!/usr/bin/env python3
"""Plays the built game with a game controller: an X server, the real program, and SDL virtual pads that
the test library virtual_pad (preloaded into the program) plugs in and works as this script says.

Usage: python3 -m tests.program.pad_test BRAMBIT VIRTUAL_PAD_LIBRARY ASSETS_DIR LAYOUT_JSON

One run: a pad plugged in on the start screen, A starts a game, the D-pad takes the basket to the left
edge, the stick at an eighth of its travel leaves it, pushed right it moves it, unplugged while held it
stops it; a second pad plugged in during the game, Start on the game-over screen, and Back pressed then
let go in the next game. A second run: Back on the start screen.
"""

import contextlib
import os
import subprocess
import sys
import tempfile
import time

from tests.lib import harness
from tests.lib.harness import check
from tests.lib.layout import Layout, Screen

# SDL's names for the buttons (SDL_GameControllerButton).
A, BACK, START, DPAD_LEFT = 0, 4, 6, 13
# The longest any one thing asked of the game may take to show, on a machine loaded to twice its cores.
PATIENCE = 10.0


class Pads:
    """The commands to the library inside the game, each answered once it is done."""

    def __init__(self, folder, library):
        self.commands_path = os.path.join(folder, "commands")
        self.answers_path = os.path.join(folder, "answers")
        os.mkfifo(self.commands_path)
        os.mkfifo(self.answers_path)
        # LD_PRELOAD splits at spaces, which a clone's path may hold, so the library is named bare and found
        # through LD_LIBRARY_PATH, which splits only at colons.
        self.env = {"LD_PRELOAD": os.path.basename(library), "LD_LIBRARY_PATH": os.path.dirname(library),
                    "BRAMBIT_TEST_PAD_COMMANDS": self.commands_path, "BRAMBIT_TEST_PAD_ANSWERS": self.answers_path}
        self.commands = self.answers = None

    def do(self, command):
        if self.commands is None:
            # The library opens its ends as the program starts; these opens wait for it.
            self.commands = open(self.commands_path, "w")
            self.answers = open(self.answers_path)
        self.commands.write(command + "\n")
        self.commands.flush()
        answer = self.answers.readline().strip()
        if answer != "ok":
            raise harness.HarnessError(f"the virtual pad could not do {command!r}: {answer or 'no answer'}")

    def close(self):
        for f in (self.commands, self.answers):
            if f:
                with contextlib.suppress(OSError):
                    f.close()


def basket_run(server, window, layout):
    """The basket in a screenshot, as (left edge, width): the widest run of columns, below the basket's top edge,
    that are mostly not background (an item falling past the basket is narrower)."""
    shot = Screen(server, window, layout).shot
    top = layout.field[3]
    dense = [sum(1 for y in range(top, layout.height) if shot.pixel(x, y) != layout.background) > 10
             for x in range(layout.width)]
    runs, start = [], None
    for x, on in enumerate(dense + [False]):
        if on and start is None:
            start = x
        elif not on and start is not None:
            runs.append((start, x - start))
            start = None
    if not runs:
        return None
    return max(runs, key=lambda run: run[1])


def until(condition, timeout=PATIENCE):
    """Asks condition() again and again until it holds, for at most timeout seconds; its last answer."""
    end = time.monotonic() + timeout
    while True:
        answer = condition()
        if answer or time.monotonic() > end:
            return answer
        time.sleep(0.05)


def focus(server, window):
    # Nothing manages focus in a bare Xvfb; SDL hands controllers only to a window that has it.
    harness.xdotool(server, "windowfocus", "--sync", window)


def play(program, library, assets, server, layout, folder):
    pads = Pads(folder, library)
    with harness.Program([program], server, cwd=assets, env=pads.env, stdout=subprocess.DEVNULL) as game:
        try:
            window = game.window(layout.caption)
            check(window is not None, "the window opens")
            if window is None:
                return
            focus(server, window)

            def shows(box):
                return Screen(server, window, layout).has_text(box)

            def basket(test=lambda run: True):
                """The basket's (left edge, width) once test holds for it, or as it last was."""
                seen = [None]

                def look():
                    seen[0] = basket_run(server, window, layout)
                    return seen[0] is not None and test(seen[0])

                until(look)
                return seen[0] or (None, None)

            pads.do("plug")
            pads.do(f"button {A} 1")
            check(until(lambda: shows(layout.time)), "a pad plugged in on the start screen: its A starts a game")
            started = time.monotonic()
            pads.do(f"button {A} 0")

            pads.do(f"button {DPAD_LEFT} 1")
            x, width = basket(lambda run: run[0] <= 5)
            check(x is not None and x <= 5, f"the D-pad held left takes the basket to the left edge (x {x})")
            pads.do(f"button {DPAD_LEFT} 0")

            pads.do("stick 4096")
            time.sleep(0.7)
            after, _ = basket()
            check(after is not None and x is not None and abs(after - x) <= 5,
                  f"the stick at an eighth of its travel leaves the basket (x {x}, then {after})")
            pads.do("stick 32767")
            moving, _ = basket(lambda run: after is not None and run[0] > after + 100)
            check(moving is not None and after is not None and moving > after + 100,
                  f"the stick pushed right moves the basket right (x {after}, then {moving})")

            pads.do("unplug")
            # Stopped: two looks a fifth of a second apart see it in the same place, short of the right edge
            # that would stop it anyway.
            last = [None]

            def still(run):
                same = run[0] == last[0]
                last[0] = run[0]
                time.sleep(0.2)
                return same

            stopped, _ = basket(still)
            check(stopped is not None and width is not None and stopped + width < layout.width - 10,
                  f"the pad unplugged while its stick held right stops the basket (x {stopped})")

            pads.do("plug")
            over = until(lambda: shows(layout.prompt) and not shows(layout.time),
                         started + layout.game_seconds + PATIENCE - time.monotonic())
            check(over, "the game-over screen shows")
            pads.do(f"button {START} 1")
            check(until(lambda: shows(layout.time)),
                  "Start on the game-over screen, on a pad plugged in during the game, starts the next game")
            pads.do(f"button {START} 0")
            pads.do(f"button {BACK} 1")
            time.sleep(0.5)
            check(game.running(), "Back pressed during a game does not quit")
            pads.do(f"button {BACK} 0")
            status = game.wait(PATIENCE)
            check(status == 0, f"Back let go during a game ends the program with status 0 (got {status})")
        finally:
            pads.close()

def back_on_the_start_screen(program, library, assets, server, layout, folder):
    pads = Pads(folder, library)
    with harness.Program([program], server, cwd=assets, env=pads.env, stdout=subprocess.DEVNULL) as game:
        try:
            window = game.window(layout.caption)
            if window is None:
                check(False, "the window opens")
                return
            focus(server, window)
            pads.do("plug")
            pads.do(f"button {BACK} 1")
            status = game.wait(PATIENCE)
            check(status == 0, f"Back on the start screen ends the program with status 0 (got {status})")
        finally:
            pads.close()


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    program, library, assets = (os.path.abspath(a) for a in sys.argv[1:4])
    layout = Layout(sys.argv[4])
    with harness.XServer() as server, tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "1"))
        os.mkdir(os.path.join(folder, "2"))
        play(program, library, assets, server, layout, os.path.join(folder, "1"))
        back_on_the_start_screen(program, library, assets, server, layout, os.path.join(folder, "2"))
    harness.finish()


if __name__ == "__main__":
    main()
