"""The background tune, written out as a Standard MIDI File by hand: sixteen bars of 4/4 in C major at
140 beats a minute (27.4 s), with a flute tune over piano off-beats, a finger bass and a drum kit.

Every note ends by the last bar line and the end of each track falls exactly on it, so when the game plays
the music on repeat, the next round begins on the beat with nothing left sounding."""

import struct

TICKS = 480  # per quarter note
EIGHTH = TICKS // 2
BAR = 4 * TICKS
TEMPO = 140  # beats a minute
BARS = 16

# One chord a bar; the last G leads back to the first C when the tune repeats.
CHORDS = ["C", "Am", "F", "G", "C", "Am", "Dm", "G", "F", "G", "Em", "Am", "F", "G", "C", "G"]
TRIADS = {"C": (60, 64, 67), "Am": (57, 60, 64), "F": (57, 60, 65), "G": (55, 59, 62),
          "Dm": (57, 62, 65), "Em": (55, 59, 64)}
BASS_ROOTS = {"C": 36, "Am": 45, "F": 41, "G": 43, "Dm": 38, "Em": 40}

NOTE = {"B4": 71, "C5": 72, "D5": 74, "E5": 76, "F5": 77, "G5": 79, "A5": 81, "B5": 83, "C6": 84, "D6": 86}

# The tune, bar by bar, as (note, length in eighths); None is a rest.
MELODY = [
    [("E5", 1), ("G5", 1), ("C6", 2), ("G5", 1), ("E5", 1), ("G5", 2)],
    [("A5", 2), ("G5", 1), ("E5", 1), ("C5", 2), ("E5", 2)],
    [("F5", 1), ("A5", 1), ("C6", 2), ("A5", 1), ("F5", 1), ("A5", 2)],
    [("G5", 3), ("F5", 1), ("E5", 1), ("D5", 1), ("B4", 2)],
    [("E5", 1), ("G5", 1), ("C6", 2), ("D6", 1), ("C6", 1), ("G5", 2)],
    [("A5", 1), ("C6", 1), ("A5", 1), ("G5", 1), ("E5", 2), ("C5", 2)],
    [("D5", 1), ("F5", 1), ("A5", 2), ("G5", 1), ("F5", 1), ("E5", 1), ("D5", 1)],
    [("G5", 4), (None, 2), ("D5", 1), ("E5", 1)],
    [("F5", 2), ("F5", 1), ("G5", 1), ("A5", 2), ("C6", 2)],
    [("B5", 2), ("A5", 1), ("G5", 1), ("D5", 2), ("G5", 2)],
    [("E5", 1), ("G5", 1), ("B5", 2), ("A5", 1), ("G5", 1), ("E5", 2)],
    [("A5", 2), ("C6", 2), ("B5", 1), ("A5", 1), ("G5", 2)],
    [("F5", 1), ("A5", 1), ("C6", 1), ("A5", 1), ("G5", 1), ("F5", 1), ("E5", 1), ("D5", 1)],
    [("D5", 2), ("G5", 2), ("B5", 2), ("D6", 2)],
    [("C6", 3), ("G5", 1), ("E5", 2), ("G5", 2)],
    [("D5", 2), ("B4", 1), ("D5", 1), ("G5", 2), (None, 2)],
]

FLUTE, PIANO, FINGER_BASS = 73, 0, 33  # General MIDI programs, counted from 0
DRUMS = 9  # the General MIDI percussion channel
KICK, SNARE, CLOSED_HAT, CRASH = 36, 38, 42, 49
# Every channel's volume is scaled by this, which leaves the sound effects room over the music (see
# asset_sounds.py): the synthesizers follow a channel's volume squared (FluidSynth) or as it is (Timidity).
HEADROOM = 0.7


def _varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def _track(events, end):
    """events: (tick, bytes). Note-offs sort before anything else at the same tick, so a repeated note is
    struck again rather than cut off by its own previous end."""
    ordered = sorted(events, key=lambda e: (e[0], 0 if (e[1][0] & 0xF0) == 0x80 else 1, e[1]))
    body = bytearray()
    now = 0
    for tick, data in ordered:
        if tick > end:
            raise ValueError("an event lies after the end of the tune")
        body += _varlen(tick - now) + data
        now = tick
    body += _varlen(end - now) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def _note(events, channel, tick, length, key, velocity):
    events.append((tick, bytes((0x90 | channel, key, velocity))))
    events.append((tick + length, bytes((0x80 | channel, key, 0))))


def _volume(channel, volume):
    return (0, bytes((0xB0 | channel, 7, round(volume * HEADROOM))))


def _setup(channel, program, volume, pan, reverb):
    return [(0, bytes((0xC0 | channel, program))), _volume(channel, volume),
            (0, bytes((0xB0 | channel, 10, pan))), (0, bytes((0xB0 | channel, 91, reverb)))]


def midi_bytes():
    end = BARS * BAR
    microseconds_per_beat = 60_000_000 // TEMPO
    conductor = [(0, b"\xff\x03\x07Brambit"),
                 (0, b"\xff\x51\x03" + microseconds_per_beat.to_bytes(3, "big")),
                 (0, b"\xff\x58\x04\x04\x02\x18\x08")]

    melody = _setup(0, FLUTE, 74, 64, 40)
    for bar, notes in enumerate(MELODY):
        tick = bar * BAR
        for name, eighths in notes:
            if name:
                # Slightly detached, so repeated notes are heard as two.
                _note(melody, 0, tick, eighths * EIGHTH - 30, NOTE[name], 100)
            tick += eighths * EIGHTH
        assert tick == (bar + 1) * BAR, f"bar {bar + 1} of the tune does not add up to four beats"

    chords = _setup(1, PIANO, 54, 44, 40)
    bass = _setup(2, FINGER_BASS, 70, 84, 20)
    drums = [_volume(DRUMS, 64), (0, bytes((0xB0 | DRUMS, 91, 30)))]
    for bar, chord in enumerate(CHORDS):
        start = bar * BAR
        for beat in range(4):
            for key in TRIADS[chord]:
                _note(chords, 1, start + beat * TICKS + EIGHTH, EIGHTH - 40, key, 72)
        root = BASS_ROOTS[chord]
        for offset, eighths, key in [(0, 2, root), (2, 1, root), (3, 1, root + 12), (4, 2, root + 7),
                                     (6, 2, root)]:
            _note(bass, 2, start + offset * EIGHTH, eighths * EIGHTH - 20, key, 96)
        for eighth in range(8):
            _note(drums, DRUMS, start + eighth * EIGHTH, 100, CLOSED_HAT, 64 if eighth % 2 else 80)
        for beat, key, velocity in [(0, KICK, 110), (1, SNARE, 92), (2, KICK, 104), (3, SNARE, 92)]:
            _note(drums, DRUMS, start + beat * TICKS, 100, key, velocity)
    # A cymbal on the first beat marks the start of each time round.
    _note(drums, DRUMS, 0, TICKS, CRASH, 90)

    tracks = [conductor, melody, chords, bass, drums]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS)
    return header + b"".join(_track(events, end) for events in tracks)


def seconds():
    return BARS * 4 * 60 / TEMPO
