"""Pictures as plain RGBA pixel grids: reading the PNG that rsvg-convert draws, writing PNG and BMP files
with nothing in them but the pixels (so the same picture gives the same bytes), and the two things the game
does to pictures: squeezing by plain sampling and blending onto the field."""

import struct
import subprocess
import zlib


class Picture:
    """Width, height and rows of straight (not premultiplied) RGBA bytes, top row first."""

    def __init__(self, width, height, rows=None, fill=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.rows = rows if rows is not None else [bytearray(bytes(fill) * width) for _ in range(height)]

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[4 * x:4 * x + 4])

    def set_pixel(self, x, y, rgba):
        self.rows[y][4 * x:4 * x + 4] = bytes(rgba)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(data):
    """Decodes an 8-bit RGBA, non-interlaced PNG, the only kind rsvg-convert writes."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at = 8
    idat = bytearray()
    width = height = None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError("expected an 8-bit RGBA PNG without interlacing")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(bytes(idat))
    stride = 4 * width
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            upper_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                row[i] = (row[i] + _paeth(left, up, upper_left)) & 0xFF
        rows.append(row)
        previous = row
    return Picture(width, height, rows)


def render_svg(svg_path, width, height):
    """Draws an SVG at the given size with librsvg, anti-aliased, onto a transparent background."""
    drawn = subprocess.run(["rsvg-convert", "--width", str(width), "--height", str(height), "--format", "png",
                            svg_path], check=True, stdout=subprocess.PIPE).stdout
    picture = read_png(drawn)
    if (picture.width, picture.height) != (width, height):
        raise ValueError(f"{svg_path}: drawn at {picture.width}x{picture.height}, not {width}x{height}")
    # A fully transparent pixel keeps no colour, so that two drawings that look the same are the same bytes.
    for row in picture.rows:
        for i in range(3, len(row), 4):
            if row[i] == 0:
                row[i - 3:i] = b"\0\0\0"
    return picture


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_bytes(picture):
    """An RGBA PNG with only IHDR, IDAT and IEND: no time stamp or text that would change between runs."""
    header = struct.pack(">IIBBBBB", picture.width, picture.height, 8, 6, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(row) for row in picture.rows)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(raw, 9))
            + _chunk(b"IEND", b""))


def bmp_bytes(picture):
    """A 32-bit BMP with a BITMAPV4HEADER whose bit fields name an alpha mask: SDL_LoadBMP reads such a
    file into a surface with an alpha channel and blending on, so the basket's corners stay see-through."""
    header_size = 108
    offset = 14 + header_size
    pixels = bytearray()
    # Rows run bottom-up, each pixel stored as B, G, R, A (the masks below say so).
    for row in reversed(picture.rows):
        for x in range(picture.width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
    file_header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    bi_bitfields = 3
    lcs_calibrated_rgb = 0
    info = struct.pack("<IiiHHIIiiII", header_size, picture.width, picture.height, 1, 32, bi_bitfields,
                       len(pixels), 2835, 2835, 0, 0)
    info += struct.pack("<IIIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, lcs_calibrated_rgb)
    info += bytes(36) + struct.pack("<III", 0, 0, 0)
    assert len(info) == header_size
    return file_header + info + bytes(pixels)


def squeeze(picture, size):
    """The game's squeeze to size x size: SDL_SoftStretch's plain sampling, which steps through the source in
    16.16 fixed point starting half a step in, and copies each picked pixel, alpha and all."""
    step_x = (picture.width << 16) // size
    step_y = (picture.height << 16) // size
    squeezed = Picture(size, size)
    pos_y = step_y // 2
    for y in range(size):
        source = picture.rows[pos_y >> 16]
        pos_x = step_x // 2
        row = squeezed.rows[y]
        for x in range(size):
            sx = 4 * (pos_x >> 16)
            row[4 * x:4 * x + 4] = source[sx:sx + 4]
            pos_x += step_x
        pos_y += step_y
    return squeezed


def blend_onto(target, picture, left, top):
    """Alpha blending as SDL's blit does it: each colour moves from the target's towards the picture's by
    the picture's alpha; the target stays opaque."""
    for y in range(picture.height):
        out = target.rows[top + y]
        src = picture.rows[y]
        for x in range(picture.width):
            r, g, b, a = src[4 * x:4 * x + 4]
            i = 4 * (left + x)
            for k, c in enumerate((r, g, b)):
                d = out[i + k]
                out[i + k] = d + ((c - d) * a + 127) // 255
            out[i + 3] = 255


def magnify(picture, factor):
    """Each pixel as a factor x factor block, for looking at single pixels on the contact sheet."""
    bigger = Picture(picture.width * factor, picture.height * factor)
    for y in range(bigger.height):
        source = picture.rows[y // factor]
        bigger.rows[y] = bytearray(b"".join(bytes(source[4 * (x // factor):4 * (x // factor) + 4])
                                            for x in range(bigger.width)))
    return bigger
