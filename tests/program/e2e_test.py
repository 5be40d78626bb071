#!/usr/bin/env python3
"""Plays the built game for real: an X server, real key presses and screenshots of the window.

Usage: python3 -m tests.program.e2e_test BRAMBIT ASSETS_DIR LAYOUT_JSON   (from the repository)

LAYOUT_JSON is the layout the game was built with (layout.json in the build folder). A whole game from the
start screen to the game-over screen and Esc, then the program once with each of its files missing. Sound goes to SDL's dummy driver, since a test machine has no sound card.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from tests.lib import harness
from tests.lib.harness import check
from tests.lib.layout import Layout, Screen
from tools import manifest


def play_one_game(program, assets, server, layout):
    # What the game says on its standard error goes into the checks' lines, where a check fails.
    errors = tempfile.TemporaryFile()
    with errors, harness.Program([program], server, cwd=assets, stdout=subprocess.DEVNULL, stderr=errors) as game:
        window = game.window(layout.caption)
        check(window is not None, f"the window named {layout.name} opens")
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
        while time.monotonic() - started < layout.game_seconds - 2:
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

        # Past the game's end and its pause before the game-over screen.
        time.sleep(max(0.0, started + layout.game_seconds + 1.5 - time.monotonic()))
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
    files = manifest.asset_files(assets).values()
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
