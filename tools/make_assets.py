#!/usr/bin/env python3
"""Rebuilds every file in assets/ from its source, plus the contact sheet docs/assets.png and the program
icons under packaging/icons/. Run from anywhere: `make assets` or `python3 tools/make_assets.py`; with
`--out DIR` it writes the same files under DIR instead of the tree (assets/, docs/, packaging/icons/).

Needs python3 and rsvg-convert (Debian's librsvg2-bin); the font is copied from fonts-dejavu-core.
Two runs give the same bytes: the pictures are re-encoded with nothing but their pixels, and the sounds and
the tune are computed without randomness."""

import argparse
import os
import shutil

import asset_music
import asset_pictures as pictures
import asset_sounds
import manifest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSETS = os.path.join(ROOT, "assets")
SOURCES = os.path.join(ASSETS, "src")

# Drawn larger than the largest falling item (60 px) so every size is a squeeze, never a stretch.
ITEM_SIZE = 64
BASKET_SIZE = (100, 56)
FIELD = (126, 200, 80, 255)

# assets/manifest.txt: the files' names by their constants, and the facts that go with them by their words.
MANIFEST = manifest.Manifest(os.path.join(ASSETS, "manifest.txt"))
FILES, FACTS = MANIFEST.files, MANIFEST.facts
ICON_SIZES = [int(size) for size in FACTS["iconsizes"]]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    print(f"wrote {path} ({len(data)} bytes)")


def contact_sheet(apple, burger, basket):
    """What the game draws: the items squeezed to 40 and 60 px and the basket as it is, blended onto the
    field; below, the same three times larger, pixel for pixel."""
    shown = [pictures.squeeze(apple, 40), pictures.squeeze(apple, 60), pictures.squeeze(burger, 40),
             pictures.squeeze(burger, 60), basket]
    gap = 20
    big = [pictures.magnify(p, 3) for p in shown]
    width = gap + sum(p.width + gap for p in big)
    height = gap + 60 + gap + 180 + gap
    sheet = pictures.Picture(width, height, fill=FIELD)
    x = gap
    for p in shown:
        pictures.blend_onto(sheet, p, x, gap + 60 - p.height)
        x += p.width + gap
    x = gap
    for p in big:
        pictures.blend_onto(sheet, p, x, gap + 60 + gap + 180 - p.height)
        x += p.width + gap
    return sheet


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=ROOT, help="the folder to write into (default: the tree itself)")
    out = parser.parse_args().out
    assets = os.path.join(out, "assets")
    os.makedirs(assets, exist_ok=True)
    apple = pictures.render_svg(os.path.join(SOURCES, "apple.svg"), ITEM_SIZE, ITEM_SIZE)
    burger = pictures.render_svg(os.path.join(SOURCES, "burger.svg"), ITEM_SIZE, ITEM_SIZE)
    basket = pictures.render_svg(os.path.join(SOURCES, "basket.svg"), *BASKET_SIZE)
    write(os.path.join(assets, FILES["APPLEFILE"]), pictures.png_bytes(apple))
    write(os.path.join(assets, FILES["BURGERFILE"]), pictures.png_bytes(burger))
    write(os.path.join(assets, FILES["BASKETFILE"]), pictures.bmp_bytes(basket))

    for constant, make in asset_sounds.SOUNDS.items():
        path = os.path.join(assets, FILES[constant])
        asset_sounds.write_wav(path, make())
        print(f"wrote {path}")

    write(os.path.join(assets, FILES["MUSICFILE"]), asset_music.midi_bytes())

    font = FILES["FONTFILE"]
    licence = os.path.splitext(font)[0] + ".LICENSE.txt"
    shutil.copyfile(FACTS["systemfont"][0], os.path.join(assets, font))
    shutil.copyfile(FACTS["systemfontlicence"][0], os.path.join(assets, licence))
    print(f"copied {assets}/{font} and its licence, {licence}")

    write(os.path.join(out, "docs", "assets.png"), pictures.png_bytes(contact_sheet(apple, burger, basket)))

    apple_svg = os.path.join(SOURCES, "apple.svg")
    for size in ICON_SIZES:
        icon = pictures.render_svg(apple_svg, size, size)
        write(os.path.join(out, "packaging", "icons", f"{size}x{size}", "brambit.png"), pictures.png_bytes(icon))


if __name__ == "__main__":
    main()
