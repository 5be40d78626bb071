"""The game as a build made it, read from that build's layout.json (written by tests/lib/layout_json.cpp
from the settings): the one way the game's caption, size, length, frame rate and screen layout reach the
tests, tools and benchmark that watch the game from outside."""

import copy
import json
import math

from tests.lib import harness


class Layout:
    """Where the game draws what, as it was built: boxes (x0, y0, x1, y1) for the checks to look in, and
    the facts of a game."""

    def __init__(self, path):
        with open(path) as f:
            facts = json.load(f)
        self.name = facts["caption"]
        self.caption = harness.exactly(self.name)
        self.width, self.height = facts["width"], facts["height"]
        self.game_seconds = facts["game_seconds"]
        self.fps = facts["frames_per_second"]
        # How long the game waits for a display that does not answer.
        self.display_start_seconds = facts["display_start_seconds"]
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

    BOXES = ("title", "prompt", "score", "top_score", "time", "scores", "field")

    def scaled(self, width, height):
        """The same layout in a window of width x height, which shows the whole picture scaled; each box
        grows to whole pixels, since the scaling blurs an edge into its neighbour."""
        fitted = copy.copy(self)
        sx, sy = width / self.width, height / self.height
        for name in self.BOXES:
            x0, y0, x1, y1 = getattr(self, name)
            setattr(fitted, name, (math.floor(x0 * sx), math.floor(y0 * sy),
                                   min(width, math.ceil(x1 * sx)), min(height, math.ceil(y1 * sy))))
        fitted.width, fitted.height = width, height
        return fitted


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

    def basket_x(self):
        """The left edge of the longest run of other than background pixels across the basket's middle."""
        middle = (self.layout.field[3] + self.layout.height) // 2
        row = self.region((0, middle, self.layout.width, middle + 1))
        best_start, best_length, start = -1, 0, None
        for x, pixel in enumerate(row + [self.layout.background]):
            if pixel != self.layout.background and start is None:
                start = x
            elif pixel == self.layout.background and start is not None:
                if x - start > best_length:
                    best_start, best_length = start, x - start
                start = None
        return best_start

    def items_in_field(self):
        """Pixels between the score lines and the basket that are neither background nor text."""
        return sum(1 for r, g, b in self.region(self.layout.field)
                   if (r, g, b) != self.layout.background and not self._text_like(r, g))
