"""The three sound effects, synthesised sample by sample. Each is 16-bit mono at 44.1 kHz, faded in and out
over a few milliseconds so it starts and stops without a click, and scaled so its loudest sample sits at
PEAK of full scale.

The mixer adds every sound at full volume: the music (peaking near 0.21 of full scale) and two effects at
once, say two apples caught together, must stay below full scale, or the sum clips. PEAK leaves them a
tenth of it to spare, and keeps the effects as much louder than the music as they were made to be."""

import math
import struct
import wave

RATE = 44100
PEAK = 0.345
EDGE = 0.004  # seconds of fade at each end


def _finish(samples):
    """Scales to the common peak and fades both ends to exact silence."""
    loudest = max(abs(s) for s in samples)
    edge = int(EDGE * RATE)
    out = []
    n = len(samples)
    for i, s in enumerate(samples):
        gain = 1.0
        if i < edge:
            gain = 0.5 - 0.5 * math.cos(math.pi * i / edge)
        elif i >= n - edge:
            gain = 0.5 - 0.5 * math.cos(math.pi * (n - 1 - i) / edge)
        out.append(int(round(s / loudest * PEAK * gain * 32767)))
    return out


def _decay(t, length, attack=0.003):
    """A quick rise, then an exponential fall that is near silence by the end."""
    rise = min(1.0, t / attack)
    return rise * math.exp(-5.0 * t / length)


def pick_up():
    """A bright two-note chime going up a fifth, for a caught apple: 0.28 s."""
    length = 0.28
    samples = []
    for i in range(int(length * RATE)):
        t = i / RATE
        second = t >= 0.07
        f = 1318.5 if second else 987.8  # E6 after B5
        local = t - 0.07 if second else t
        env = _decay(local, 0.21 if second else 0.09)
        phase = 2 * math.pi * f * local
        # A little of the octave and the twelfth gives it a bell's edge.
        s = math.sin(phase) + 0.35 * math.sin(2 * phase) + 0.15 * math.sin(3 * phase)
        samples.append(s * env)
    return _finish(samples)


def bad_pick_up():
    """A low, rough buzz sliding down, for a caught burger: 0.36 s."""
    length = 0.36
    samples = []
    phase = 0.0
    for i in range(int(length * RATE)):
        t = i / RATE
        f = 150.0 - 60.0 * t / length
        phase += 2 * math.pi * f / RATE
        # The first seven odd harmonics of a square wave: a buzz, without the aliasing of a hard edge.
        s = sum(math.sin(k * phase) / k for k in range(1, 15, 2))
        # A wobble of the loudness at 22 Hz makes it sound like a raspberry rather than a tone.
        wobble = 0.75 + 0.25 * math.sin(2 * math.pi * 22 * t)
        env = min(1.0, t / 0.01) * min(1.0, (length - t) / 0.08)
        samples.append(s * wobble * env)
    return _finish(samples)


def game_over():
    """Four falling notes, the last one held and wavering: a sad little phrase of 1.6 s."""
    notes = [(392.0, 0.0, 0.3), (370.0, 0.3, 0.3), (349.2, 0.6, 0.3), (329.6, 0.9, 0.7)]  # G4 F#4 F4 E4
    length = 1.6
    samples = [0.0] * int(length * RATE)
    for f, start, duration in notes:
        first = int(start * RATE)
        phase = 0.0
        for j in range(int(duration * RATE)):
            t = j / RATE
            last = duration > 0.5
            vibrato = 1.0 + (0.012 * math.sin(2 * math.pi * 5.5 * t) * min(1.0, t / 0.2) if last else 0.0)
            phase += 2 * math.pi * f * vibrato / RATE
            # A soft square-ish tone, like a toy trumpet.
            s = math.sin(phase) + 0.3 * math.sin(3 * phase) + 0.12 * math.sin(5 * phase)
            env = min(1.0, t / 0.015) * min(1.0, (duration - t) / (0.3 if last else 0.05))
            samples[first + j] += s * env
    return _finish(samples)


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack(f"<{len(samples)}h", *samples))


# Each sound by its constant in assets/manifest.txt, which names its file.
SOUNDS = {"PICKUPSOUNDFILE": pick_up, "BADPICKUPSOUNDFILE": bad_pick_up, "GAMEOVERSOUNDFILE": game_over}
