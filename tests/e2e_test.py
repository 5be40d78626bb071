#!/usr/bin/env python3
"""Plays the built game for real: an X server, real key presses and screenshots of the window.

Usage: e2e_test.py BRAMBIT ASSETS_DIR

A whole game from the start screen to the game-over screen and Esc, then the program once with each of
its files missing. Sound goes to SDL's dummy driver, since a test machine has no sound card.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import harness

WIDTH, HEIGHT = 600, 800
BACKGROUND = (126, 200, 80)
ASSETS = ["gameover.wav", "pickup.wav", "badpickup.wav", "background.mid",
          "basket.bmp", "apple6.png", "burger2.png", "DejaVuSans-Bold.ttf"]

failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


class Screen:
    """One screenshot of the game's window, read for text and falling items."""

    def __init__(self, server, window):
        self.shot = harness.screenshot(server, window)
        if (self.shot.width, self.shot.height) != (WIDTH, HEIGHT):
            raise RuntimeError(f"a screenshot of {self.shot.width}x{self.shot.height}, not of the "
                               f"{WIDTH}x{HEIGHT} window")
        self.region = self.shot.region

    def has_text(self, x0, y0, x1, y1):
        return any(g < 100 and abs(r * 200 - g * 126) < 400 for r, g, b in self.region(x0, y0, x1, y1))

    def items_in_field(self):
        """Pixels between the score lines and the basket that are neither background nor text."""
        return sum(1 for r, g, b in self.region(0, 90, WIDTH, 730, ) if (r, g, b) != BACKGROUND
                   and abs(r * 200 - g * 126) > 400)


def play_one_game(program, assets, server):
    with harness.Program([program], server, cwd=assets, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL) as game:
        window = game.window()
        check(window is not None, "the window named Brambit opens")
        if window is None:
            return
        time.sleep(0.5)

        start = Screen(server, window)
        check(start.has_text(180, 267, 600, 307) and start.has_text(80, 447, 600, 487),
              "the start screen shows the title and the prompt")
        check(not start.has_text(0, 0, WIDTH, 90), "the start screen shows no score lines")
        check(game.running(), "the start screen waits")

        harness.press(server, window, "p")
        started = time.monotonic()
        time.sleep(0.3)
        first = Screen(server, window)
        check(first.has_text(10, 0, 300, 38) and first.has_text(10, 40, 300, 78),
              "the game shows both score lines")
        check(first.has_text(450, 20, 600, 55), "the game shows the time label")
        initial_score = first.region(10, 0, 440, 38)

        # Sweep the basket to and fro so that it catches something.
        saw_items = saw_motion = score_changed = False
        previous = first
        direction = "Left"
        while time.monotonic() - started < 28:
            harness.hold(server, window, direction, True)
            time.sleep(1.2)
            harness.hold(server, window, direction, False)
            direction = "Right" if direction == "Left" else "Left"
            shot = Screen(server, window)
            saw_items = saw_items or shot.items_in_field() > 200
            saw_motion = saw_motion or shot.region(0, 90, WIDTH, 730) != previous.region(0, 90, WIDTH, 730)
            score_changed = score_changed or shot.region(10, 0, 440, 38) != initial_score
            previous = shot
        check(saw_items, "apples and burgers fall in the field")
        check(saw_motion, "the items move")
        check(score_changed, "the score changes during the game")

        time.sleep(max(0.0, started + 31.5 - time.monotonic()))
        over = Screen(server, window)
        check(over.has_text(180, 267, 600, 307) and over.has_text(80, 447, 600, 487),
              "the game-over screen shows the title and the prompt")
        check(over.has_text(10, 0, 300, 38) and over.has_text(10, 40, 300, 78),
              "the game-over screen shows both score lines")
        check(not over.has_text(450, 20, 600, 55),
              "the game-over screen has no time label")
        check(game.running(), "the game-over screen waits")

        harness.press(server, window, "Escape")
        status = game.wait(5)
        check(status == 0, f"Esc on the game-over screen ends the program with status 0 (got {status})")


def start_without_each_file(program, assets, env):
    for missing in ASSETS:
        with tempfile.TemporaryDirectory() as folder:
            for name in ASSETS:
                if name != missing:
                    shutil.copy(os.path.join(assets, name), folder)
            try:
                run = subprocess.run([program], cwd=folder, env=env, capture_output=True, text=True,
                                     timeout=10, check=False)
                status, lines = run.returncode, run.stderr.splitlines()
            except subprocess.TimeoutExpired:
                status, lines = None, []
            check(status not in (0, None) and len(lines) == 1 and missing in lines[0],
                  f"without {missing} the program fails at once with one line naming it "
                  f"(status {status}, {lines})")


def main():
    program, assets = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with harness.XServer() as server:
        play_one_game(program, assets, server)
        start_without_each_file(program, assets, server.env)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")


if __name__ == "__main__":
    main()
