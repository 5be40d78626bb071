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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import xserver  # noqa: E402

WIDTH, HEIGHT = 600, 800
BACKGROUND = (126, 200, 80)
ASSETS = ["gameover.wav", "pickup.wav", "badpickup.wav", "background.mid",
          "basket.bmp", "apple6.png", "burger2.png", "DejaVuSans-Bold.ttf"]

failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def xdotool(*args, timeout=15):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout,
                          check=False).stdout.strip()


class Screen:
    """One screenshot of the window, as rows of (r, g, b)."""

    def __init__(self, window_id):
        raw = subprocess.run(["import", "-window", window_id, "-depth", "8", "rgb:-"],
                             capture_output=True, timeout=15, check=True).stdout
        if len(raw) != WIDTH * HEIGHT * 3:
            raise RuntimeError(f"screenshot of {len(raw)} bytes, not of a {WIDTH}x{HEIGHT} window")
        self.raw = raw

    def pixel(self, x, y):
        at = (y * WIDTH + x) * 3
        return tuple(self.raw[at:at + 3])

    def region(self, x0, y0, x1, y1):
        return [self.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def has_text(self, x0, y0, x1, y1):
        return any(g < 100 and abs(r * 200 - g * 126) < 400 for r, g, b in self.region(x0, y0, x1, y1))

    def items_in_field(self):
        """Pixels between the score lines and the basket that are neither background nor text."""
        return sum(1 for r, g, b in self.region(0, 90, WIDTH, 730, ) if (r, g, b) != BACKGROUND
                   and abs(r * 200 - g * 126) > 400)


def play_one_game(program, assets, env):
    game = subprocess.Popen([program], cwd=assets, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        window = xdotool("search", "--sync", "--name", "^Brambit$").splitlines()
        check(len(window) == 1, "the window named Brambit opens")
        if not window:
            return
        window = window[0]
        time.sleep(0.5)
        xdotool("windowfocus", "--sync", window)
        geometry = xdotool("getwindowgeometry", window)
        check("600x800" in geometry, "the window is 600 x 800: " + geometry.replace("\n", " "))

        start = Screen(window)
        check(start.has_text(180, 267, 600, 307) and start.has_text(80, 447, 600, 487),
              "the start screen shows the title and the prompt")
        check(not start.has_text(0, 0, WIDTH, 90), "the start screen shows no score lines")
        check(game.poll() is None, "the start screen waits")

        xdotool("key", "p")
        started = time.monotonic()
        time.sleep(0.3)
        first = Screen(window)
        check(first.has_text(10, 0, 300, 38) and first.has_text(10, 40, 300, 78),
              "the game shows both score lines")
        check(first.has_text(450, 20, 600, 55), "the game shows the time label")
        initial_score = first.region(10, 0, 440, 38)

        # Sweep the basket to and fro so that it catches something.
        saw_items = saw_motion = score_changed = False
        previous = first
        direction = "Left"
        while time.monotonic() - started < 28:
            xdotool("keydown", direction)
            time.sleep(1.2)
            xdotool("keyup", direction)
            direction = "Right" if direction == "Left" else "Left"
            shot = Screen(window)
            saw_items = saw_items or shot.items_in_field() > 200
            saw_motion = saw_motion or shot.region(0, 90, WIDTH, 730) != previous.region(0, 90, WIDTH, 730)
            score_changed = score_changed or shot.region(10, 0, 440, 38) != initial_score
            previous = shot
        check(saw_items, "apples and burgers fall in the field")
        check(saw_motion, "the items move")
        check(score_changed, "the score changes during the game")

        time.sleep(max(0.0, started + 31.5 - time.monotonic()))
        over = Screen(window)
        check(over.has_text(180, 267, 600, 307) and over.has_text(80, 447, 600, 487),
              "the game-over screen shows the title and the prompt")
        check(over.has_text(10, 0, 300, 38) and over.has_text(10, 40, 300, 78),
              "the game-over screen shows both score lines")
        check(not over.has_text(450, 20, 600, 55),
              "the game-over screen has no time label")
        check(game.poll() is None, "the game-over screen waits")

        xdotool("key", "Escape")
        try:
            status = game.wait(timeout=5)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, f"Esc on the game-over screen ends the program with status 0 (got {status})")
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()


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
    server, display = xserver.start_x_server("", "800x900x24")
    # xdotool and import talk to the same server as the game.
    os.environ["DISPLAY"] = display
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    env.pop("SDL_VIDEODRIVER", None)
    try:
        play_one_game(program, assets, env)
        start_without_each_file(program, assets, env)
    finally:
        server.terminate()
        server.wait()
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")


if __name__ == "__main__":
    main()
