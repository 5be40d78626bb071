#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target: the shipped asset, and files of the kinds that once broke
the game (tunes the synthesizer could not play, pictures claiming gigabytes, cut-off sounds).

Usage: make_corpus.py ASSETS_DIR OUT_DIR  (makes OUT_DIR/midi, png, bmp, wav, font, music_play)
"""

import os
import shutil
import struct
import sys


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body


def midi(tracks, fmt=1, count=None, division=96):
    count = len(tracks) if count is None else count
    return b"MThd" + struct.pack(">IHHH", 6, fmt, count, division) + b"".join(chunk(b"MTrk", t) for t in tracks)


END = b"\x00\xff\x2f\x00"
NOTES = b"\x00\x90\x3c\x64\x83\x00\x3c\x00\x00\xc1\x05\x00\x91\x40\x64" + END


def burst(notes, changes):
    """Notes started together on channels 1 to 8, then volume changes, then two seconds of rest."""
    events = b"".join(bytes([0, 0x90 | i % 8, 20 + i % 100, 100]) for i in range(notes))
    events += b"".join(bytes([0, 0xB0 | i % 8, 7, i % 128]) for i in range(changes))
    return events + b"\x83\x00\xb0\x7b\x00" + END


def tempo(value):
    return b"\x00\xff\x51\x03" + value.to_bytes(3, "big")


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + b"\0\0\0\0"


def png(width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", b"\0" * 4) + png_chunk(b"IEND", b"")


def grey_png():
    """A 4 x 1 grey picture whose grey 60 is transparent, compressed by zlib."""
    import zlib
    header = struct.pack(">IIBBBBB", 4, 1, 8, 0, 0, 0, 0)
    chunks = [(b"IHDR", header), (b"tRNS", struct.pack(">H", 60)), (b"IDAT", zlib.compress(b"\0\0\x80\xff\x3c")),
              (b"IEND", b"")]
    return b"\x89PNG\r\n\x1a\n" + b"".join(struct.pack(">I", len(b)) + k + b + struct.pack(">I", zlib.crc32(k + b))
                                        for k, b in chunks)


def bmp(width, height, bits, pixels):
    return (b"BM" + struct.pack("<IIII", 54 + len(pixels), 0, 54, 40) +
            struct.pack("<iiHHIIiiII", width, height, 1, bits, 0, len(pixels), 0, 0, 0, 0) + pixels)


def wav(rate, data_bytes):
    """Mono 16-bit PCM at the given rate: at a few hertz the mixer once resampled a few kilobytes to gigabytes."""
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_bytes) + \
        bytes(data_bytes)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    assets, out = sys.argv[1], sys.argv[2]
    seeds = {
        "midi": {
            "shipped.mid": None,
            "only-ends.mid": midi([END, END]),
            "tempo-only.mid": midi([tempo(500000) + END]),
            "tempo-zero.mid": midi([tempo(0) + NOTES]),
            "smpte.mid": midi([NOTES], division=0xE728),
            "chunk-between.mid": midi([NOTES, NOTES])[:14] + chunk(b"MTrk", NOTES) + chunk(b"XFIH", b"abc") +
                                 chunk(b"MTrk", NOTES),
            "many-tracks.mid": midi([NOTES] * 128),
            "two-seconds.mid": midi([NOTES], fmt=0),
            "notes-at-once.mid": midi([burst(3000, 0)]),
            "changes-at-once.mid": midi([burst(128, 384)]),
            "fair-burst.mid": midi([burst(100, 20)]),
        },
        "png": {"shipped.png": None, "bomb.png": png(60000, 60000), "grey-transparent.png": grey_png()},
        "bmp": {"shipped.bmp": None, "bomb.bmp": bmp(20000, 20000, 32, b""),
                "fourth-byte.bmp": bmp(2, 2, 32, b"\x20\x40\xc0\x01" * 4)},
        "wav": {"shipped.wav": None, "eight-hertz.wav": wav(8, 24696)},
        "font": {"shipped.ttf": None},
    }
    shipped = {"midi": "background.mid", "png": "apple6.png", "bmp": "basket.bmp", "wav": "pickup.wav",
               "font": "DejaVuSans-Bold.ttf"}
    seeds["music_play"] = dict(seeds["midi"])
    shipped["music_play"] = shipped["midi"]
    with open(os.path.join(assets, "gameover.wav"), "rb") as f:
        seeds["wav"]["cut.wav"] = f.read()[:200]
    for target, files in seeds.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            if data is None:
                shutil.copyfile(os.path.join(assets, shipped[target]), os.path.join(folder, name))
            else:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main()
