#!/usr/bin/env python3
"""Writes the Timidity instrument set that plays the tune and nothing more: a timidity.cfg and, out of
freepats, only the patches the tune's instruments use, each cut down to the samples that its notes sound.

Timidity picks one sample of a patch for each note, the first whose key range holds the note's
frequency or else the one whose root is nearest; every sample no note of the tune would pick is left
out, so the kept ones are picked for the same notes as before and the music sounds the same.

The levels list (web/instruments.txt) gives each instrument's amp=; an instrument the tune plays without
a line there, or a line for one it does not play, is an error, so the list cannot drift from the tune.

Usage: timidity_patches.py TUNE.mid LEVELS FREEPATS.cfg OUT_DIR PATCH_DIR [SOURCE]
FREEPATS.cfg is freepats' own Timidity configuration, whose dir line says where its patches are. OUT_DIR
gets timidity.cfg and freepats/, with freepats/README.txt saying which patches were cut and how, as
freepats' licence asks of a changed copy; SOURCE says where this script and the game's sources are. The
configuration names the patches as being in PATCH_DIR, where the game finds freepats/ (the browser
build's file system puts it there)."""

import os
import shutil
import struct
import subprocess
import sys

import midi

DRUM_CHANNEL = 9

# Timidity's note frequencies in thousandths of a hertz (its freq_table), A4 = 440 Hz at key 69.
FREQUENCY = [int(8175.7989 * 2 ** (key / 12.0)) for key in range(128)]


def read_tune(path):
    """The tunes' notes: {('tone', program): set of keys} and {('drum', key): {key}}."""
    try:
        tune = midi.read(path)
    except midi.MidiError as error:
        sys.exit(f"{path}: not a well-formed Standard MIDI File: {error}")
    # The channel events of all tracks in the order they sound, so that each note has the program its
    # channel was last given.
    events = sorted((e.tick, track, i, e) for track, events in enumerate(tune.tracks)
                    for i, e in enumerate(events) if e.meta is None and e.status < 0xF0)
    program = [0] * 16
    used = {}
    for _, _, _, e in events:
        kind, channel = e.status & 0xF0, e.status & 0x0F
        if kind == 0xC0:
            program[channel] = e.data[0]
        elif kind == 0x90 and e.data[1] > 0:
            instrument = ("drum", e.data[0]) if channel == DRUM_CHANNEL else ("tone", program[channel])
            used.setdefault(instrument, set()).add(e.data[0])
    return used


def read_levels(path):
    levels = {}
    for line in open(path):
        words = line.split("#")[0].split()
        if words:
            kind, number, level = words
            levels[(kind, int(number))] = level
    return levels


def read_config(path):
    """The patches' folder, and {('tone', program) or ('drum', key): (patch file, options)} for bank 0
    and drumset 0."""
    config, section, folder = {}, None, os.path.dirname(path)
    for line in open(path):
        words = line.split("#")[0].split()
        if not words:
            continue
        if words[0] == "dir":
            folder = words[1]
        elif words[0] in ("bank", "drumset"):
            section = ("tone" if words[0] == "bank" else "drum") if words[1] == "0" else None
        elif section and words[0].isdigit():
            config[(section, int(words[0]))] = (words[1], [w for w in words[2:] if not w.startswith("amp=")])
    return folder, config


HEADER = 129 + 63 + 47  # file, instrument and layer headers before the first sample
SAMPLE_HEADER = 96


def trim_patch(data, keys):
    """The patch with only the samples Timidity would pick for these keys, and the number kept of all."""
    count = data[198]
    samples, pos = [], HEADER
    for _ in range(count):
        length = struct.unpack("<I", data[pos + 8:pos + 12])[0]
        low, high, root = struct.unpack("<III", data[pos + 22:pos + 34])
        samples.append((low, high, root, data[pos:pos + SAMPLE_HEADER + length]))
        pos += SAMPLE_HEADER + length
    if count == 1:
        return data, 1, 1
    picked = set()
    for key in keys:
        f = FREQUENCY[key]
        inside = [i for i, (low, high, _, _) in enumerate(samples) if low <= f <= high]
        picked.add(inside[0] if inside else min(range(count), key=lambda i: abs(samples[i][2] - f)))
    kept = [samples[i][3] for i in sorted(picked)]
    body = b"".join(kept)
    head = bytearray(data[:HEADER])
    head[85:87] = struct.pack("<H", len(kept))           # waveforms in the file
    head[129 + 18:129 + 22] = struct.pack("<I", len(body) + 47)  # the instrument's size
    head[192 + 2:192 + 6] = struct.pack("<I", len(body))  # the layer's size
    head[198] = len(kept)
    return bytes(head) + body, len(kept), count


NOTICE = """These instrument patches come from Debian's freepats package, {version}.
Their licence, the GNU General Public License version 2 or later with an
exception for compositions, is in freepats.txt among the game's licences.

They are changed. Of the patches the game's tune plays, each is cut down to
the samples its notes sound; the samples kept are copied byte for byte, and
the patch's header counts them:

{changes}

The tool that cuts them is tools/timidity_patches.py in the game's sources:
  {source}
The whole patches are in Debian's freepats package (installed, in
{folder}) and at https://freepats.zenvoid.org/.
"""


def freepats_version():
    """The installed freepats package's version, as dpkg knows it."""
    try:
        run = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "freepats"], capture_output=True, text=True)
    except OSError:
        return "version unknown"
    return f"version {run.stdout.strip()}" if run.returncode == 0 and run.stdout.strip() else "version unknown"


def main():
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__.split("\n\n")[-1])
    tune, levels_file, cfg, out, patch_dir = sys.argv[1:6]
    source = sys.argv[6] if len(sys.argv) == 7 else "the game's own sources"
    used, levels = read_tune(tune), read_levels(levels_file)
    freepats, config = read_config(cfg)

    name = lambda i: f"{i[0]} {i[1]}"
    unlisted = sorted(set(used) - set(levels))
    unused = sorted(set(levels) - set(used))
    if unlisted or unused:
        problems = [f"the tune plays {', '.join(map(name, unlisted))}, which {levels_file} gives no level"] if unlisted else []
        problems += [f"{levels_file} lists {', '.join(map(name, unused))}, which the tune does not play"] if unused else []
        sys.exit("timidity_patches: " + "; ".join(problems))
    missing = sorted(set(used) - set(config))
    if missing:
        sys.exit(f"timidity_patches: freepats has no patch for {', '.join(map(name, missing))}")

    # Timidity splits its configuration's lines at blanks and knows no quoting.
    if any(c.isspace() for c in patch_dir):
        sys.exit(f"timidity_patches: Timidity cannot read a patch folder with a blank in it: {patch_dir!r}")
    shutil.rmtree(os.path.join(out, "freepats"), ignore_errors=True)
    lines = [f"dir {patch_dir}/freepats"]
    changes = []
    for section, heading in (("tone", "bank 0"), ("drum", "drumset 0")):
        lines.append(heading)
        for instrument in sorted(i for i in used if i[0] == section):
            patch, options = config[instrument]
            data = open(os.path.join(freepats, patch), "rb").read()
            trimmed, kept, count = trim_patch(data, used[instrument])
            target = os.path.join(out, "freepats", patch)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            open(target, "wb").write(trimmed)
            lines.append(" ".join([f" {instrument[1]}", patch, *options, levels[instrument]]))
            print(f"timidity_patches: {name(instrument)} {patch}: {kept} of {count} samples, "
                  f"{len(trimmed)} of {len(data)} bytes")
            changes.append(f"  {patch}: " + (f"cut down to {kept} of its {count} samples" if kept < count
                                               else "unchanged"))
    open(os.path.join(out, "timidity.cfg"), "w").write("\n".join(lines) + "\n")
    with open(os.path.join(out, "freepats", "README.txt"), "w") as notice:
        notice.write(NOTICE.format(version=freepats_version(), changes="\n".join(changes), source=source,
                                   folder=freepats))


if __name__ == "__main__":
    main()
