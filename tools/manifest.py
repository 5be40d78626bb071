#!/usr/bin/env python3
"""Reads assets/manifest.txt, the one list of the shipped files and the facts that go with them: the
Python reader that the asset tools, the tests and the benchmark import (CMake's is cmake/manifest.cmake).

As a command, for the shell scripts:

    manifest.py file CONSTANT   the file the constant names (e.g. FONTFILE)
    manifest.py fact WORD       the values of a fact (e.g. iconsizes), split at spaces
"""

import os
import sys

# The manifest of this checkout.
MANIFEST = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "assets", "manifest.txt")


class Manifest:
    """files: {constant: file name} of every file the game opens; kinds: {constant: kind}; facts: {word:
    [values]} of every other line."""

    def __init__(self, path=MANIFEST):
        with open(path) as f:
            lines = [line.split() for line in f if line.strip() and not line.startswith("#")]
        self.files = {line[1]: line[3] for line in lines if line[0] == "asset"}
        self.kinds = {line[1]: line[2] for line in lines if line[0] == "asset"}
        self.facts = {line[0]: line[1:] for line in lines if line[0] != "asset"}


def asset_files(assets):
    """Every file the game opens, from the manifest in that assets folder: {constant: file name}."""
    return Manifest(os.path.join(assets, "manifest.txt")).files


def main(argv):
    if len(argv) != 3 or argv[1] not in ("file", "fact"):
        sys.exit(__doc__)
    manifest = Manifest()
    table = manifest.files if argv[1] == "file" else {k: " ".join(v) for k, v in manifest.facts.items()}
    if argv[2] not in table:
        sys.exit(f"manifest.py: {MANIFEST} has no {argv[1]} {argv[2]}")
    print(table[argv[2]])


if __name__ == "__main__":
    main(sys.argv)
