#include "checks.h"

#include "bytes.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>

namespace game {

namespace {

using checks::be16;
using checks::be32;

// Reads a MIDI variable-length number (at most four bytes) at p[i], advancing i; false if it runs off
// the end or is longer than four bytes.
bool read_varlen(const Uint8* p, size_t end, size_t& i, Uint32& value) {
    value = 0;
    for (int n = 0; n < 4; ++n) {
        if (i >= end) return false;
        const Uint8 b = p[i++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

struct TempoChange {
    uint64_t tick;
    Uint32 microseconds_per_quarter;
};

// One event the player hands the synthesizer: a channel event, a system exclusive message (status 0xF0) or a
// meta event (0xFF).
struct TuneEvent {
    uint64_t tick;
    Uint8 status;
    Uint8 key;  // or controller
    Uint8 value;
};

// What the player sends the synthesizer, by tick: it hands over all events that fall due in one go.
struct TuneEvents {
    std::vector<TempoChange> tempos;
    std::vector<TuneEvent> events;
};

// The meta events whose data the synthesizer's parser requires at one length; any other refuses the file.
bool meta_length_fits(Uint8 type, Uint32 length) {
    switch (type) {
    case 0x2F: return length == 0;  // end of track
    case 0x51: return length == 3;  // tempo
    case 0x54: return length == 5;  // SMPTE offset
    case 0x58: return length == 4;  // time signature
    case 0x59: return length == 2;  // key signature
    default: return true;
    }
}

// Walks every event of one track, adding its length in ticks and its tempo changes; the synthesizer
// would only find a broken track when it plays it. Both synthesizers skip whatever follows an end of track
// inside its chunk; FluidSynth ends a track without one at the end of its chunk, Timidity reads on into
// whatever follows and fails. The track lasts to its end of track, or without one to the last event that
// FluidSynth keeps: it drops meta events but tempos and texts, and empty system exclusive messages.
// waits: ticks that no wait of Timidity's clock spans, in order: 0, the events it surely keeps, and the
// last channel event (whether it keeps it or not, no event it keeps comes later).
const char* check_midi_track(const Uint8* p, size_t end, Synthesizer synthesizer, uint64_t& ticks,
                             TuneEvents& events, std::vector<uint64_t>& waits) {
    size_t i = 0;
    Uint8 running = 0;
    uint64_t at = 0;
    uint64_t last_channel_event = 0;
    ticks = 0;
    waits.assign(1, 0);
    bool ended = false;
    while (i < end) {
        Uint32 delta = 0;
        Uint32 length = 0;
        if (!read_varlen(p, end, i, delta) || i >= end) return "a track event is cut short";
        at += delta;
        Uint8 status = p[i];
        if (status & 0x80) {
            ++i;
        } else if (running) {
            status = running;
        } else {
            return "a track event has no status byte";
        }
        if (status == 0xFF) {
            if (i >= end) return "a meta event is cut short";
            const Uint8 type = p[i++];
            if (!read_varlen(p, end, i, length) || length > end - i) return "a meta event is cut short";
            if (!meta_length_fits(type, length)) return "a meta event has the wrong length for its kind";
            if (type == 0x51) {
                const Uint32 tempo = Uint32(p[i]) << 16 | Uint32(p[i + 1]) << 8 | p[i + 2];
                if (tempo == 0) return "a tempo of zero, which the synthesizer cannot follow";
                events.tempos.push_back({at, tempo});
                waits.push_back(at);
            }
            if (type == 0x2F) {
                ticks = at;
                ended = true;
                break;
            }
            if (type == 0x01 || type == 0x05 || type == 0x51) ticks = at;
            events.events.push_back({at, status, type, 0});
            i += length;
            running = 0;
        } else if (status == 0xF0) {
            if (!read_varlen(p, end, i, length) || length > end - i) return "a system exclusive event is cut short";
            if (length > 0) ticks = at;
            events.events.push_back({at, status, 0, 0});
            i += length;
            running = 0;
        } else if (status > 0xF0) {
            return "a track holds a status byte that the synthesizer refuses";
        } else {
            // A data byte above 127 is read as it stands by FluidSynth and without its top bit by Timidity;
            // neither takes it for the next event's status.
            const int kind = status & 0xF0;
            const size_t data_bytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
            if (data_bytes > end - i) return "a channel event is cut short";
            events.events.push_back({at, status, p[i], data_bytes == 2 ? p[i + 1] : Uint8(0)});
            if (kind == 0x80 || kind == 0x90 || kind == 0xC0 || kind == 0xE0) waits.push_back(at);
            ticks = last_channel_event = at;
            i += data_bytes;
            running = status;
        }
    }
    waits.push_back(last_channel_event);
    std::sort(waits.begin(), waits.end());
    if (!ended && synthesizer == Synthesizer::timidity) {
        return "a track has no end-of-track event, which Timidity, the synthesizer of this build, needs";
    }
    return nullptr;
}

// Why Timidity's clock could not count the tune, or nullptr. It counts in samples, in 32 bits, and
// reckons each wait between two of its events as ticks times a 16-bit fraction of a sample: a wait of more
// than MUSICMAXWAITTICKS, or a tune longer than MUSICMAXTIMIDITYSECONDS at its slowest tempo, overflows
// it and it refuses the file. waits holds the ticks of events it surely counts from, in order.
const char* check_timidity_clock(const std::vector<uint64_t>& waits, uint64_t ticks, Uint32 slowest,
                                 unsigned division) {
    for (size_t i = 1; i < waits.size(); ++i) {
        if (waits[i] - waits[i - 1] > uint64_t(MUSICMAXWAITTICKS)) {
            return "it waits longer between two events than Timidity, the synthesizer of this build, can count";
        }
    }
    if (double(ticks) * slowest / division / 1e6 > MUSICMAXTIMIDITYSECONDS) {
        return "it lasts longer than Timidity, the synthesizer of this build, can count";
    }
    return nullptr;
}

// The time of ticks on the tune's tempo map: every tempo change, from whichever track, holds from its tick
// on for all of them, as the player applies it.
class TempoMap {
public:
    TempoMap(std::vector<TempoChange> tempos, unsigned division) : division_(division) {
        std::stable_sort(tempos.begin(), tempos.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        double seconds = 0.0;
        TempoChange last = {0, 500000};  // microseconds a quarter note, until the file says otherwise
        steps_.push_back({last, 0.0});
        for (const TempoChange& change : tempos) {
            seconds += span(change.tick - last.tick, last.microseconds_per_quarter);
            last = change;
            steps_.push_back({last, seconds});
        }
    }
    double seconds(uint64_t tick) const {
        auto after = std::upper_bound(steps_.begin(), steps_.end(), tick,
                                      [](uint64_t t, const Step& s) { return t < s.change.tick; });
        const Step& step = *(after - 1);
        return step.seconds + span(tick - step.change.tick, step.change.microseconds_per_quarter);
    }

private:
    struct Step {
        TempoChange change;
        double seconds;  // when it takes over
    };
    double span(uint64_t ticks, Uint32 tempo) const { return double(ticks) * tempo / division_ / 1e6; }
    unsigned division_;
    std::vector<Step> steps_;
};

// Why the tune asks more of the synthesizer at once than it takes, or nullptr. Its 256 voices fill up with
// notes started together, and its queue of voice changes between two blocks of sound (256 × 64 entries)
// with new voices (about 50 entries each, by FluidSynth's own reckoning) and with changes to the voices
// sounding: a few for every note on the channel of a controller change, about ten for a reset of all its
// controllers, and a system exclusive message may reset every channel (its cost is the time a reset takes).
// Past either, it drops the rest with a warning each, on every repeat of the tune. Every other event costs
// the player's time, so it counts too.
// The estimate errs high for the notes held, and the limits are half of what the synthesizer has; voices
// fading after their notes have ended are not counted, and the play with the soundfont finds what they add.
const char* check_bursts(std::vector<TuneEvent>& events, const TempoMap& map) {
    std::stable_sort(events.begin(), events.end(),
                     [](const TuneEvent& a, const TuneEvent& b) { return a.tick < b.tick; });
    std::bitset<128> sounding[16];
    std::vector<double> times(events.size());
    std::vector<size_t> costs(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const TuneEvent& e = events[i];
        std::bitset<128>& keys = sounding[e.status & 0x0F];
        const int kind = e.status & 0xF0;
        times[i] = map.seconds(e.tick);
        if (e.status == 0xFF) {
            costs[i] = 1;
        } else if (e.status == 0xF0) {
            size_t all = 0;
            for (const std::bitset<128>& channel : sounding) all += channel.count();
            costs[i] = 32 + 4 * all;
        } else if (kind == 0x90 && e.value != 0) {
            costs[i] = 50;
            keys.set(e.key & 0x7F);
        } else if (kind == 0x80 || kind == 0x90) {
            costs[i] = 4;
            keys.reset(e.key & 0x7F);
        } else if (kind == 0xC0) {
            costs[i] = 1;
        } else if (kind == 0xB0 && e.key == 121) {  // reset all controllers
            costs[i] = 1 + 16 * keys.count();
        } else {
            costs[i] = 1 + 4 * keys.count();
            if (kind == 0xB0 && (e.key == 120 || e.key == 123)) keys.reset();  // all sound or all notes off
        }
    }
    size_t first = 0;
    size_t queue = 0;
    size_t notes = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const bool note = (events[i].status & 0xF0) == 0x90 && events[i].value != 0;
        queue += costs[i];
        notes += note;
        while (times[i] - times[first] >= MUSICBURSTSECONDS) {
            queue -= costs[first];
            notes -= (events[first].status & 0xF0) == 0x90 && events[first].value != 0;
            ++first;
        }
        if (notes > MUSICMAXNOTES) return "it starts more notes at once than the synthesizer can voice";
        if (queue > MUSICMAXQUEUE) return "it changes more at once than the synthesizer can take";
    }
    return nullptr;
}

}  // namespace

const char* check_midi(const Uint8* p, size_t size, Synthesizer synthesizer) {
    if (size < 14 || std::memcmp(p, "MThd", 4) != 0) return "not a MIDI file";
    if (size > MUSICMAXBYTES) return "the file is larger than 1 MiB, more than any tune needs";
    const Uint32 header_length = be32(p + 4);
    const Uint16 format = be16(p + 8);
    const Uint16 tracks = be16(p + 10);
    const Uint16 division = be16(p + 12);
    // The synthesizer reads the first track right after six bytes of header, whatever the length says.
    if (header_length != 6) return "the MIDI header is not six bytes long";
    if (format > 2 || tracks == 0 || division == 0) return "the MIDI header is not valid";
    // FluidSynth plays every track of a single-track file that has more, as if it were of format 1.
    if (format == 0 && tracks != 1 && synthesizer == Synthesizer::timidity) {
        return "a single-track (format 0) file whose header counts more tracks, which Timidity, the synthesizer of "
               "this build, refuses";
    }
    if (division & 0x8000) return "its time is counted in SMPTE frames, which the synthesizer cannot play";
    if (tracks > MUSICMAXTRACKS) return "it has more tracks than the synthesizer plays (127)";
    size_t at = 14;
    unsigned found = 0;
    uint64_t longest = 0;
    TuneEvents events;
    // Timidity merges the tracks into one list, or plays them one after the other in a file of format 2.
    std::vector<uint64_t> waits;
    std::vector<uint64_t> merged_waits;
    uint64_t one_after_the_other = 0;
    // Both synthesizers read as many tracks as the header counts and nothing after them.
    while (found < tracks) {
        if (at == size) return "the file has fewer tracks than its header says";
        if (size - at < 8) return "the file ends inside a chunk header";
        const size_t length = be32(p + at + 4);
        if (length > size - at - 8) return "a chunk is cut short";
        // The synthesizer's parser gives up on a file with anything but tracks until its last track.
        if (std::memcmp(p + at, "MTrk", 4) != 0) return "a chunk that is not a track comes before the last track";
        uint64_t ticks = 0;
        if (const char* why = check_midi_track(p + at + 8, length, synthesizer, ticks, events, waits)) return why;
        longest = std::max(longest, ticks);
        one_after_the_other += ticks;
        if (synthesizer == Synthesizer::timidity && format == 2) {
            if (const char* why = check_timidity_clock(waits, 0, 1, 1)) return why;
        }
        merged_waits.insert(merged_waits.end(), waits.begin(), waits.end());
        ++found;
        at += 8 + length;
    }
    if (longest == 0) return "the tune has no length: every track ends where it starts";
    if (longest > uint64_t(MUSICMAXTICKS)) return "the tune is longer than the synthesizer can count";
    const TempoMap map(events.tempos, division);
    if (map.seconds(longest) < MUSICMINSECONDS) return "the tune lasts less than a second";
    if (synthesizer == Synthesizer::timidity) {
        Uint32 slowest = 500000;
        for (const TempoChange& change : events.tempos) slowest = std::max(slowest, change.microseconds_per_quarter);
        std::sort(merged_waits.begin(), merged_waits.end());
        if (format == 2) merged_waits.clear();
        if (const char* why = check_timidity_clock(merged_waits, format == 2 ? one_after_the_other : longest, slowest,
                                                   division)) {
            return why;
        }
    }
    if (const char* why = check_bursts(events.events, map)) return why;
    return nullptr;
}

}  // namespace game
