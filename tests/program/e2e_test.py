#!/usr/bin/env python3
"""Plays the built game for real: an X server, real key presses and screenshots of the window.

Usage: e2e_test.py BRAMBIT ASSETS_DIR LAYOUT_JSON

LAYOUT_JSON is the layout the game was built with (layout.json in the build folder). A whole game from the start screen to the game-over screen and Esc, then the program once with each of
its files missing. Sound goes to SDL's dummy driver, since a test machine has no sound card.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import harness
from harness import check


class Layout:
    """Where the game draws what, as it was built: boxes (x0, y0, x1, y1) for the checks to look in."""

    def __init__(self, path):
        with open(path) as f:
            facts = json.load(f)
        self.caption = "^" + facts["caption"] + "$"
        self.width, self.height = facts["width"], facts["height"]
        self.background = tuple(facts["background"])
        line = facts["line_height"]
        time_x = round(facts["time"][0])

        def box(name, right):
            x, y = (round(v) for v in facts[name])
            return x, y, right, y + line

        self.title, self.prompt = box("title", self.width), box("prompt", self.width)
        # The score lines end where the time label begins.
        self.score, self.top_score = box("score", time_x), box("top_score", time_x)
        self.time = box("time", self.width)
        self.scores = (0, 0, self.width, self.top_score[3])
        # Between the score lines and the basket, where only falling items are drawn.
        self.field = (0, self.top_score[3], self.width, facts["basket_top"])


class Screen:
    """One screenshot of the game's window, read for text and falling items."""

    def __init__(self, server, window, layout):
        self.shot = harness.screenshot(server, window)
        self.layout = layout
        if (self.shot.width, self.shot.height) != (layout.width, layout.height):
            raise RuntimeError(f"a screenshot of {self.shot.width}x{self.shot.height}, not of the "
                               f"{layout.width}x{layout.height} window")

    def region(self, box):
        return self.shot.region(*box)

    def _text_like(self, r, g):
        # Text is drawn anti-aliased in black on the background, so its pixels lie on the way from one to
        # the other: their red and green keep the background's ratio.
        back_r, back_g, _ = self.layout.background
        return abs(r * back_g - g * back_r) < 400

    def has_text(self, box):
        return any(g < 100 and self._text_like(r, g) for r, g, b in self.region(box))

    def items_in_field(self):
        """Pixels between the score lines and the basket that are neither background nor text."""
        return sum(1 for r, g, b in self.region(self.layout.field)
                   if (r, g, b) != self.layout.background and not self._text_like(r, g))


def play_one_game(program, assets, server, layout):
    # What the game says on its standard error goes into the checks' lines, where a check fails.
    errors = tempfile.TemporaryFile()
    with errors, harness.Program([program], server, cwd=assets, stdout=subprocess.DEVNULL, stderr=errors) as game:
        window = game.window(layout.caption)
        check(window is not None, "the window named Brambit opens")
        if window is None:
            return
        time.sleep(0.5)

        start = Screen(server, window, layout)
        check(start.has_text(layout.title) and start.has_text(layout.prompt),
              "the start screen shows the title and the prompt")
        check(not start.has_text(layout.scores), "the start screen shows no score lines")
        check(game.running(), "the start screen waits")

        harness.press(server, window, "p")
        started = time.monotonic()
        time.sleep(0.3)
        first = Screen(server, window, layout)
        check(first.has_text(layout.score) and first.has_text(layout.top_score),
              "the game shows both score lines")
        check(first.has_text(layout.time), "the game shows the time label")
        initial_score = first.region(layout.score)

        # Sweep the basket to and fro so that it catches something.
        saw_items = saw_motion = score_changed = False
        previous = first
        direction = "Left"
        while time.monotonic() - started < 28:
            harness.hold(server, window, direction, True)
            time.sleep(1.2)
            harness.hold(server, window, direction, False)
            direction = "Right" if direction == "Left" else "Left"
            shot = Screen(server, window, layout)
            saw_items = saw_items or shot.items_in_field() > 200
            saw_motion = saw_motion or shot.region(layout.field) != previous.region(layout.field)
            score_changed = score_changed or shot.region(layout.score) != initial_score
            previous = shot
        check(saw_items, "apples and burgers fall in the field")
        check(saw_motion, "the items move")
        check(score_changed, "the score changes during the game")

        time.sleep(max(0.0, started + 31.5 - time.monotonic()))
        over = Screen(server, window, layout)
        check(over.has_text(layout.title) and over.has_text(layout.prompt),
              "the game-over screen shows the title and the prompt")
        check(over.has_text(layout.score) and over.has_text(layout.top_score),
              "the game-over screen shows both score lines")
        check(not over.has_text(layout.time),
              "the game-over screen has no time label")
        check(game.running(), "the game-over screen waits")

        harness.press(server, window, "Escape")
        status = game.wait(5)
        errors.seek(0)
        said = errors.read().decode(errors="replace").splitlines()
        check(status == 0 and not said,
              f"Esc on the game-over screen ends the program with status 0 and nothing said (got {status}, {said})")


def start_without_each_file(program, assets, env):
    files = harness.asset_files(assets).values()
    for missing in files:
        with tempfile.TemporaryDirectory() as folder:
            for name in files:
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
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, assets = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    layout = Layout(sys.argv[3])
    with harness.XServer() as server:
        play_one_game(program, assets, server, layout)
        start_without_each_file(program, assets, server.env)
    harness.finish()


if __name__ == "__main__":
    main()
