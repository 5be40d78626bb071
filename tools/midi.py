#!/usr/bin/env python3
"""Reads a Standard MIDI File: the one reader of the tune for the tools and the tests (the game has its own
check, which reads as the synthesizer does). The patch picker (timidity_patches.py) imports it; the C++
asset tests ask it as a command for what the tune holds.

As a command:

    midi.py summary FILE   the file's structure, one fact a line: format, tracks, division, track_end (the
                           tick of each track's end), tempo (microseconds a quarter note, the last one),
                           tempo_events, beats_per_bar and beat_ticks (from the time signature),
                           hanging_notes, program CHANNEL PROGRAM and notes CHANNEL COUNT; or one line
                           "error WHY" for a file that is not a well-formed one, and status 1
"""

import struct
import sys


class MidiError(ValueError):
    """A file that is not a well-formed Standard MIDI File; the message says where."""


class Event:
    """One event of a track: its tick, its status byte, its data bytes (a meta event's without its type and
    length) and, for a meta event, its type."""

    def __init__(self, tick, status, data, meta=None):
        self.tick, self.status, self.data, self.meta = tick, status, data, meta


class Tune:
    """The header's format and division, and the events of each track in order."""

    def __init__(self, data):
        if len(data) < 14 or data[:4] != b"MThd" or struct.unpack(">I", data[4:8])[0] != 6:
            raise MidiError("no MThd header of 6 bytes")
        self.format, count, self.division = struct.unpack(">HHH", data[8:14])
        if self.division & 0x8000:
            raise MidiError("time code division")
        self.tracks = []
        at = 14
        while at + 8 <= len(data):
            if data[at:at + 4] != b"MTrk":
                raise MidiError("a chunk that is not a track")
            end = at + 8 + struct.unpack(">I", data[at + 4:at + 8])[0]
            if end > len(data):
                raise MidiError("a track runs past the end of the file")
            self.tracks.append(_track(data, at + 8, end))
            at = end
        if at != len(data):
            raise MidiError("bytes after the last track")
        if len(self.tracks) != count:
            raise MidiError("the header promises another number of tracks")


def _number(data, at, end):
    """A variable-length number of at most four bytes at `at`: its value and the position after it."""
    value = 0
    for _ in range(4):
        if at >= end:
            break
        byte = data[at]
        at += 1
        value = value << 7 | byte & 0x7F
        if byte < 0x80:
            return value, at
    raise MidiError("an event is cut short")


def _track(data, at, end):
    events, tick, running = [], 0, 0
    while at < end:
        delta, at = _number(data, at, end)
        tick += delta
        if at >= end:
            raise MidiError("an event is cut short")
        status = data[at]
        if status & 0x80:
            at += 1
        elif running:
            status = running
        else:
            raise MidiError("running status with no status")
        if status == 0xFF:
            if at >= end:
                raise MidiError("a meta event is cut short")
            meta = data[at]
            length, at = _number(data, at + 1, end)
            if at + length > end:
                raise MidiError("a meta event is cut short")
            events.append(Event(tick, status, data[at:at + length], meta))
            at += length
            running = 0
            if meta == 0x2F:
                if at != end:
                    raise MidiError("a track does not close with its end-of-track event")
                return events
        elif status in (0xF0, 0xF7):
            length, at = _number(data, at, end)
            if at + length > end:
                raise MidiError("a system exclusive event is cut short")
            events.append(Event(tick, status, data[at:at + length]))
            at += length
            running = 0
        else:
            size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
            body = data[at:at + size]
            if len(body) != size or any(b & 0x80 for b in body):
                raise MidiError("a channel event is cut short")
            events.append(Event(tick, status, body))
            at += size
            running = status
    raise MidiError("a track does not close with its end-of-track event")


def read(path):
    with open(path, "rb") as f:
        return Tune(f.read())


def summary(tune):
    """The facts of the summary command, as (word, values) pairs."""
    facts = [("format", [tune.format]), ("tracks", [len(tune.tracks)]), ("division", [tune.division]),
             ("track_end", [track[-1].tick for track in tune.tracks])]
    tempo, tempo_events, beats_per_bar, beat_ticks, hanging = 500000, 0, 4, 0, 0
    programs, notes = {}, {}
    for track in tune.tracks:
        sounding = {}
        for e in track:
            if e.meta == 0x51 and len(e.data) == 3:
                tempo, tempo_events = int.from_bytes(e.data, "big"), tempo_events + 1
            elif e.meta == 0x58 and len(e.data) == 4:
                beats_per_bar, beat_ticks = e.data[0], tune.division * 4 >> e.data[1]
            elif e.meta is None and e.status < 0xF0:
                kind, channel = e.status & 0xF0, e.status & 0x0F
                key = (channel, e.data[0])
                if kind == 0x90 and e.data[1] > 0:
                    sounding[key] = sounding.get(key, 0) + 1
                    notes[channel] = notes.get(channel, 0) + 1
                elif kind in (0x80, 0x90) and sounding.get(key, 0) > 0:
                    sounding[key] -= 1
                elif kind == 0xC0:
                    programs[channel] = e.data[0]
        hanging += sum(sounding.values())
    facts += [("tempo", [tempo]), ("tempo_events", [tempo_events]), ("beats_per_bar", [beats_per_bar]),
              ("beat_ticks", [beat_ticks]), ("hanging_notes", [hanging])]
    facts += [("program", [c, p]) for c, p in sorted(programs.items())]
    facts += [("notes", [c, n]) for c, n in sorted(notes.items())]
    return facts


def main(argv):
    if len(argv) != 3 or argv[1] != "summary":
        sys.exit(__doc__)
    try:
        facts = summary(read(argv[2]))
    except MidiError as error:
        print(f"error {error}")
        return 1
    for word, values in facts:
        print(word, *values)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
