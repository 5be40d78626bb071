#!/usr/bin/env python3
"""The asset generators reproduce the committed assets byte for byte: tools/make_assets.py writes into a
scratch folder, and every file it writes must equal the tree's, and every committed asset (assets/ but its
sources, the icons) must be among them, so none is left without its generator.

Usage: assets_reproduce_test.py SOURCE_DIR   (needs rsvg-convert, from librsvg2-bin, and fonts-dejavu-core)
"""

import filecmp
import os
import subprocess
import sys
import tempfile


def files_under(top, folder):
    """The files under top/folder, as paths relative to top."""
    found = set()
    for here, _, names in os.walk(os.path.join(top, folder)):
        found.update(os.path.relpath(os.path.join(here, name), top) for name in names)
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="brambit-assets-") as out:
        run = subprocess.run([sys.executable, os.path.join(source, "tools", "make_assets.py"), "--out", out],
                             capture_output=True, text=True, timeout=120, check=False)
        if run.returncode != 0:
            sys.exit(f"make_assets.py failed with status {run.returncode}:\n{run.stderr}")
        made = set()
        for folder in ("assets", "docs", "packaging"):
            made |= files_under(out, folder)
        differ = sorted(path for path in made if not os.path.exists(os.path.join(source, path))
                        or not filecmp.cmp(os.path.join(out, path), os.path.join(source, path), shallow=False))
    committed = {path for path in files_under(source, "assets") | files_under(source, os.path.join("packaging", "icons"))
                 if not path.startswith(os.path.join("assets", "src") + os.sep)
                 # The list of the files, which the generators read, not write.
                 and path != os.path.join("assets", "manifest.txt")}
    unmade = sorted(committed - made)
    for path in differ:
        print(f"FAIL: {path} is not what the generators write")
    for path in unmade:
        print(f"FAIL: {path} is committed, but no generator writes it")
    if differ or unmade:
        sys.exit(1)
    print(f"the generators reproduce all {len(made)} files byte for byte")


if __name__ == "__main__":
    main()
