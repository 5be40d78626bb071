#include "filecheck.h"

#include "platform.h"

#include <png.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef BRAMBIT_HAVE_FLUIDSYNTH
#include <SDL_mixer.h>
#include <fluidsynth.h>
#endif

namespace game {

namespace {

Uint32 be32(const Uint8* p) {
    return Uint32(p[0]) << 24 | Uint32(p[1]) << 16 | Uint32(p[2]) << 8 | p[3];
}

Uint16 be16(const Uint8* p) {
    return Uint16(p[0] << 8 | p[1]);
}

Uint32 le32(const Uint8* p) {
    return Uint32(p[3]) << 24 | Uint32(p[2]) << 16 | Uint32(p[1]) << 8 | p[0];
}

Uint16 le16(const Uint8* p) {
    return Uint16(p[1] << 8 | p[0]);
}

// What kept an asset from being read, in the player's words.
std::string read_failure(FileProblem problem, const std::string& error) {
    switch (problem) {
    case FileProblem::not_found:
        return "not found in " + working_folder() + " (the game opens its files from the folder it is started in)";
    case FileProblem::dangling_link:
        return "it is a link to nothing: what it points to is not there";
    case FileProblem::no_permission:
        return "no permission to read it";
    case FileProblem::link_loop:
        return "it is a link that leads round in a circle";
    case FileProblem::cannot_open:
        return "cannot open it: " + error;
    case FileProblem::folder:
        return "not a regular file but a folder";
    case FileProblem::pipe:
        return "not a regular file but a pipe";
    case FileProblem::device:
        return "not a regular file but a device";
    case FileProblem::socket:
        return "not a regular file but a socket";
    case FileProblem::other_kind:
        return "not a regular file";
    case FileProblem::replaced:
        return "the file was replaced by another while it was opened";
    case FileProblem::empty:
        return "the file is empty";
    case FileProblem::too_large:
        return "the file is larger than " + std::to_string(ASSETMAXBYTES >> 20) + " MiB, more than any asset needs";
    case FileProblem::cannot_read:
        return "cannot read it: " + error;
    case FileProblem::shrank:
        return "the file shrank while it was read";
    case FileProblem::none:
        break;
    }
    return "";
}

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
// controllers, and a system exclusive message may reset every channel (its cost is the time a reset takes). Past either, it drops the rest with a
// warning each, on every repeat of the tune. Every other event costs the player's time, so it counts too.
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

// Where the decoder should stop walking the chunks of a RIFF file of size bytes: at the end its header
// claims, where that falls between two chunks of the file; else where the chunks in the file end (leaving
// out a last chunk's missing pad byte, or a few stray bytes that hold no whole chunk header). Writers in
// the wild claim more than they wrote (or 0, for "unknown", which the decoder reads as 4 GiB), which sends
// the decoder, strict about cut files, past the file's end looking for one more chunk; or less, which cuts
// the last chunk short. Other players read the chunks as the file holds them, and so does the game.
size_t riff_end(const Uint8* p, size_t size) {
    const uint64_t claimed = 8 + uint64_t(le32(p + 4));
    size_t at = 12;
    while (at < size && size - at >= 8) {
        // Bytes after the end it claims, such as a tag another program added, are no part of the sound.
        if (at == claimed) return at;
        const uint64_t next = uint64_t(at) + 8 + le32(p + at + 4) + (le32(p + at + 4) & 1);
        at = size_t(std::min<uint64_t>(next, size));
    }
    return std::min(at, size);
}

// The reasons below name the limits in words.
static_assert(PICTUREMAXEDGE == 4096 && PICTUREMAXPIXELS == 4L << 20 && MUSICMAXTRACKS == 127 &&
                  MUSICMAXBYTES == size_t(1) << 20,
              "the reasons given for refusing a file name these limits");

bool picture_size_fits(long width, long height) {
    return width > 0 && height > 0 && width <= PICTUREMAXEDGE && height <= PICTUREMAXEDGE &&
           width * height <= PICTUREMAXPIXELS;
}

#ifdef BRAMBIT_HAVE_FLUIDSYNTH
// The rate the check plays a game's length at: the lowest the synthesizer takes, for speed. Voices last as
// many seconds at any rate, and the blocks of sound are kept as long as the mixer's.
constexpr int CHECKRATE = 8000;  // sample frames a second

// What the synthesizer says while the tune check plays: its first error, instead of its own line on stderr,
// and whether it dropped voices or voice changes.
std::string synthesizer_error;
bool voices_dropped = false;
bool changes_dropped = false;

void keep_complaint(int level, const char* message, void*) {
    if (!message) return;
    if (level <= FLUID_ERR && synthesizer_error.empty()) synthesizer_error = message;
    if (std::strstr(message, "Failed to allocate")) voices_dropped = true;
    if (std::strstr(message, "Ringbuffer full")) changes_dropped = true;
}

void nothing_said(int, const char*, void*) {}

// Played once, without a soundfont: nothing sounds, but the player reads and paces the tune as it will
// in the game. A file it cannot read ends its playing at the first block; a fair tune's last tick comes
// no sooner than MUSICMINSECONDS.
const char* play_once(const Uint8* p, size_t size) {
    static std::string why;
    synthesizer_error.clear();
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = settings ? new_fluid_synth(settings) : nullptr;
    fluid_player_t* player = synth ? new_fluid_player(synth) : nullptr;
    double sample_rate = 44100.0;
    if (settings) fluid_settings_getnum(settings, "synth.sample-rate", &sample_rate);
    const long wanted = long(sample_rate * MUSICMINSECONDS);
    long played = 0;
    bool loaded = false;
    int total_ticks = 0;
    if (player && fluid_player_add_mem(player, p, size) == FLUID_OK && fluid_player_set_loop(player, 1) == FLUID_OK &&
        fluid_player_play(player) == FLUID_OK) {
        float left[64];
        float right[64];
        fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
        played = 64;
        loaded = fluid_player_get_status(player) == FLUID_PLAYER_PLAYING;
        total_ticks = fluid_player_get_total_ticks(player);
        while (loaded && played <= wanted && fluid_player_get_current_tick(player) < total_ticks) {
            fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
            played += 64;
        }
    }
    const bool plays = loaded && total_ticks > 0 && played > wanted;
    if (player) {
        fluid_player_stop(player);
        delete_fluid_player(player);
    }
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
    if (plays) return nullptr;
    if (!player) {
        why = "the synthesizer did not start";
    } else if (!loaded) {
        why = "the synthesizer cannot read it" + (synthesizer_error.empty() ? "" : " (" + synthesizer_error + ")");
    } else if (total_ticks == 0) {
        why = "the synthesizer finds no length in it";
    } else {
        why = "the synthesizer plays it through in less than a second";
    }
    return why.c_str();
}

// Plays the tune as one game hears it, repeated for GAMETIME, with the mixer's soundfonts (paths apart by
// ':' or ';', as the mixer takes them), in silence and as fast as the synthesizer goes. Voices it cannot give a note, or changes its queue cannot hold, would be dropped on every
// repeat in the game. Instruments the soundfont lacks are not: the synthesizer takes the nearest it has.
const char* play_a_game_long(const Uint8* p, size_t size, const char* soundfonts) {
    static std::string why;
    synthesizer_error.clear();
    voices_dropped = changes_dropped = false;
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return "the synthesizer did not start";
    fluid_settings_setnum(settings, "synth.sample-rate", double(CHECKRATE));
    // Neither effect changes which voices sound; both take time.
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    why.clear();
    if (!synth) why = "the synthesizer did not start";
    if (synth) fluid_synth_set_interp_method(synth, -1, FLUID_INTERP_NONE);
    const std::string paths = soundfonts;
    for (size_t at = 0; synth && why.empty() && at < paths.size();) {
        const size_t end = std::min(paths.find_first_of(":;", at), paths.size());
        const std::string path = paths.substr(at, end - at);
        if (!path.empty() && fluid_synth_sfload(synth, path.c_str(), 1) == FLUID_FAILED) {
            why = "the synthesizer cannot load the soundfont " + path;
        }
        at = end + 1;
    }
    fluid_player_t* player = synth && why.empty() ? new_fluid_player(synth) : nullptr;
    if (player && fluid_player_add_mem(player, p, size) == FLUID_OK && fluid_player_set_loop(player, -1) == FLUID_OK &&
        fluid_player_play(player) == FLUID_OK) {
        const int block = AUDIOBUFFER * CHECKRATE / MIX_DEFAULT_FREQUENCY / 64 * 64;
        std::vector<float> left(block);
        std::vector<float> right(block);
        const long frames = long(GAMETIME * CHECKRATE);
        for (long played = 0; played < frames && !voices_dropped && !changes_dropped; played += block) {
            fluid_synth_write_float(synth, block, left.data(), 0, 1, right.data(), 0, 1);
        }
    } else if (why.empty()) {
        why = "the synthesizer cannot read it with its soundfont";
    }
    if (player) {
        fluid_player_stop(player);
        delete_fluid_player(player);
    }
    if (synth) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    if (!why.empty()) return why.c_str();
    if (voices_dropped) return "it sounds more voices at once than the synthesizer has, with the soundfont's instruments";
    if (changes_dropped) return "it changes more at once than the synthesizer can take";
    return nullptr;
}
#endif

// A PNG file in memory as libpng reads it, and what libpng says of it on the way.
struct PngReading {
    const Uint8* p;
    size_t size;
    size_t at;
    std::string error;
    std::string warning;  // the last before the error
    bool in_rows;         // reading the image data, where a warning means damaged pixels
    bool transparency;    // libpng keeps the tRNS chunk (it ignores one that is damaged or does not fit)
    // One row of the decoded picture. Here, and not in the decoding function, since libpng leaves that by a
    // long jump on an error, after which its own variables changed since the jump point hold no sure value.
    std::vector<png_byte> row;
};

void png_read_from_memory(png_structp png, png_bytep out, size_t length) {
    auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
    if (length > reading->size - reading->at) png_error(png, "the file ends inside the picture");
    std::memcpy(out, reading->p + reading->at, length);
    reading->at += length;
}

[[noreturn]] void png_keep_error(png_structp png, png_const_charp message) {
    static_cast<PngReading*>(png_get_error_ptr(png))->error = message ? message : "";
    png_longjmp(png, 1);
}

void png_keep_warning(png_structp png, png_const_charp message) {
    auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
    reading->warning = message ? message : "";
    // libpng reads on past a broken checksum of the image data, and SDL_image then draws the picture
    // after libpng's line on stderr.
    if (reading->in_rows && reading->error.empty()) reading->error = reading->warning;
}

// The chunk type that libpng's message names (where it names none, a string no message holds), so that
// the warning that led to an error is told from one about another chunk: libpng's "Invalid IHDR data" is
// only the upshot of the "Invalid bit depth in IHDR" before it. A chunk type is a word of four letters, at
// least two of them capitals.
std::string chunk_named(const std::string& message) {
    for (size_t at = 0; at + 4 <= message.size(); ++at) {
        const auto letter = [&](size_t i) { return std::isalpha(static_cast<unsigned char>(message[i])) != 0; };
        if ((at > 0 && letter(at - 1)) || (at + 4 < message.size() && letter(at + 4))) continue;
        if (!letter(at) || !letter(at + 1) || !letter(at + 2) || !letter(at + 3)) continue;
        const std::string word = message.substr(at, 4);
        if (std::count_if(word.begin(), word.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); }) >= 2) {
            return word;
        }
    }
    return "\x01";
}

// Decodes the picture row by row with libpng, the library and the steps SDL_image decodes it with, and
// so finds what SDL_image would stop at, with libpng's own words for it, instead of libpng printing them
// and SDL_image saying only that it could not read the file. The picture's size is already known to fit.
void read_png_as_the_decoder_does(PngReading& reading, bool rows = true) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, png_keep_error, png_keep_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        reading.error = "out of memory";
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        return;
    }
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reading, png_read_from_memory);
        png_read_info(png, info);
        reading.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        const int colour = png_get_color_type(png, info);
        png_set_strip_16(png);
        const int passes = png_set_interlace_handling(png);
        png_set_packing(png);
        if (colour == PNG_COLOR_TYPE_GRAY || (colour == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS))) {
            png_set_expand(png);
        }
        if (colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        png_read_update_info(png, info);
        reading.row.resize(png_get_rowbytes(png, info));
        reading.in_rows = true;
        const png_uint_32 height = rows ? png_get_image_height(png, info) : 0;
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, reading.row.data(), nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace

bool read_asset_file(const char* name, std::vector<Uint8>& bytes, std::string& why) {
    std::string error;
    const FileProblem problem = read_regular_file(name, ASSETMAXBYTES, bytes, error);
    why = read_failure(problem, error);
    return problem == FileProblem::none;
}

const char* check_wav(const Uint8* p, size_t size) {
    if (size >= 12 && std::memcmp(p, "RIFX", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) {
        return "a big-endian (RIFX) WAV file, which the decoder does not read";
    }
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return "not a WAV file";
    // The mixer's decoder sets aside as much as a chunk claims before it reads it, and converts a sound to
    // the device's rate whole when it loads it: a chunk must lie inside the file, and the length that the
    // format and the data claim is bounded, or a few hundred bytes could ask for gigabytes. The walk is the
    // decoder's once fit_riff_size has set the end of the RIFF chunk: every chunk up to that end, the sound
    // told by its format chunk and its first data chunk. What else is wrong with those the decoder names.
    const size_t end = riff_end(p, size);
    bool have_format = false;
    bool have_data = false;
    unsigned channels = 0;
    unsigned bits = 0;
    Uint32 rate = 0;
    for (size_t at = 12; at < end;) {
        const size_t length = le32(p + at + 4);
        const size_t body = at + 8;
        if (length > size - body) return "a chunk of the sound is cut short";
        if (std::memcmp(p + at, "fmt ", 4) == 0) {
            // The decoder reads the first and ignores the rest; another player might read another.
            if (have_format) return "the sound has two format chunks";
            if (have_data) return "the sound's data comes before its format";
            have_format = true;
            if (length >= 16) {
                channels = le16(p + body + 2);
                rate = le32(p + body + 4);
                bits = le16(p + body + 14);
            }
        } else if (std::memcmp(p + at, "data", 4) == 0 && !have_data) {
            have_data = true;
            if (have_format && channels != 0 && rate != 0) {
                // Whatever the encoding, no sample takes less than one bit.
                const double frames = double(length) * 8 / (double(channels) * std::max(bits, 1u));
                if (frames / rate > SOUNDMAXSECONDS) {
                    return "the sound would last longer than 2 minutes, more than any effect needs";
                }
            }
        }
        at = body + length + (length & 1);
    }
    return nullptr;
}

void fit_riff_size(Uint8* p, size_t size) {
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0) return;
    const Uint32 fitted = Uint32(riff_end(p, size) - 8);
    p[4] = Uint8(fitted);
    p[5] = Uint8(fitted >> 8);
    p[6] = Uint8(fitted >> 16);
    p[7] = Uint8(fitted >> 24);
}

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

#ifdef BRAMBIT_HAVE_FLUIDSYNTH
const char* check_tune_with_synthesizer(const Uint8* p, size_t size, const char* soundfonts) {
    // The synthesizer's complaints go into the one line of the start-up failure, not onto stderr.
    const int levels[] = {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG};
    fluid_log_function_t before[5];
    for (int level : levels) {
        before[level] = fluid_set_log_function(level, level <= FLUID_WARN ? keep_complaint : nullptr, nullptr);
    }
    const char* refusal = nullptr;
    if (const char* cannot = play_once(p, size)) {
        refusal = cannot;
    } else if (soundfonts) {
        refusal = play_a_game_long(p, size, soundfonts);
    }
    for (int level : levels) fluid_set_log_function(level, before[level], nullptr);
    return refusal;
}

void quiet_synthesizer() {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
        fluid_set_log_function(level, nothing_said, nullptr);
    }
}
#else
const char* check_tune_with_synthesizer(const Uint8*, size_t, const char*) {
    return nullptr;
}

void quiet_synthesizer() {}
#endif

const char* check_png(const Uint8* p, size_t size) {
    static const Uint8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(p, signature, 8) != 0) return "not a PNG file";
    size_t at = 8;
    bool first = true;
    bool ended = false;
    while (at < size && !ended) {
        if (size - at < 12) return "the file ends inside a chunk";
        const size_t length = be32(p + at);
        if (length > size - at - 12) return "a chunk is cut short";
        const Uint8* type = p + at + 4;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return "the PNG header is missing";
            if (!picture_size_fits(long(be32(p + at + 8)), long(be32(p + at + 12)))) {
                return "the picture claims a size beyond 4096 pixels a side or 4 million pixels in all";
            }
        }
        first = false;
        at += 12 + length;
        ended = std::memcmp(type, "IEND", 4) == 0;
    }
    if (!ended) return "the file ends before its last chunk";
    PngReading reading = {p, size, 0, "", "", false, false, {}};
    read_png_as_the_decoder_does(reading);
    if (reading.error.empty()) return nullptr;
    static std::string why;
    why = "the PNG decoder finds it damaged: " + reading.error;
    if (!reading.warning.empty() && reading.warning != reading.error &&
        reading.warning.find(chunk_named(reading.error)) != std::string::npos) {
        why += " (" + reading.warning + ")";
    }
    return why.c_str();
}

std::vector<Uint8> png_without_unused_chunks(const Uint8* p, size_t size) {
    // A transparency chunk libpng ignores (damaged, or of a kind that does not fit the picture) it warns of.
    PngReading reading = {p, size, 0, "", "", false, false, {}};
    read_png_as_the_decoder_does(reading, false);
    bool transparency = reading.transparency;
    std::vector<Uint8> used(p, p + std::min<size_t>(size, 8));
    for (size_t at = 8; at < size && size - at >= 12;) {
        const size_t length = be32(p + at);
        if (length > size - at - 12) break;
        const Uint8* type = p + at + 4;
        bool kept = false;
        for (const char* needed : {"IHDR", "PLTE", "IDAT", "IEND"}) kept = kept || std::memcmp(type, needed, 4) == 0;
        // Only the first, which is the one libpng reads.
        if (transparency && std::memcmp(type, "tRNS", 4) == 0) {
            kept = true;
            transparency = false;
        }
        if (kept) used.insert(used.end(), p + at, p + at + 12 + length);
        if (std::memcmp(type, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    return used;
}

std::vector<Uint8> png_grey_without_transparency(const Uint8* p, size_t size, int& key) {
    key = -1;
    // Only a file the PNG check took comes here: the chunks are whole and IHDR comes first.
    if (check_png(p, size) != nullptr || p[25] != 0) return {};
    const unsigned depth = p[24];
    std::vector<Uint8> plain(p, p + 8);
    for (size_t at = 8; at < size;) {
        const size_t length = be32(p + at);
        if (std::memcmp(p + at + 4, "tRNS", 4) == 0 && length == 2) {
            const unsigned grey = be16(p + at + 8);
            key = int(depth == 16 ? grey >> 8 : grey);
        } else {
            plain.insert(plain.end(), p + at, p + at + 12 + length);
        }
        // Whatever follows the last chunk is no part of the picture.
        if (std::memcmp(p + at + 4, "IEND", 4) == 0) break;
        at += 12 + length;
    }
    if (key < 0) return {};
    return plain;
}

const char* check_bmp(const Uint8* p, size_t size) {
    if (size < 18 || p[0] != 'B' || p[1] != 'M') return "not a BMP file";
    const Uint32 pixels_at = le32(p + 10);
    const Uint32 header = le32(p + 14);
    long width = 0;
    long height = 0;
    unsigned bits = 0;
    Uint32 compression = 0;
    if (header == 12) {
        if (size < 26) return "the BMP header is cut short";
        width = le16(p + 18);
        height = le16(p + 20);
        bits = le16(p + 24);
    } else if (header >= 40 && header <= 124) {
        if (size < 14 + size_t(header)) return "the BMP header is cut short";
        width = long(int32_t(le32(p + 18)));
        height = long(int32_t(le32(p + 22)));
        if (height < 0) height = -height;  // rows stored from the top down
        bits = le16(p + 28);
        compression = le32(p + 30);
    } else {
        return "the BMP header is of a kind the decoder does not read";
    }
    if (!picture_size_fits(width, height)) {
        return "the picture claims a size beyond 4096 pixels a side or 4 million pixels in all";
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return "the BMP has a pixel depth the decoder does not read";
    }
    // The decoder takes plain rows, bit fields and run lengths of 8 or 4 bits; a BMP that holds a JPEG or
    // a PNG, or something else again, it would draw as if its bytes were plain rows.
    if (compression > 3) return "the BMP holds its pixels in a compressed form the decoder does not read";
    if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4)) {
        return "the BMP says its rows are run-length coded at a depth that coding does not take";
    }
    if (pixels_at >= size) return "the pixel rows lie outside the file";
    // Uncompressed rows are whole 4-byte words each; they must all be in the file.
    const bool plain = compression == 0 || compression == 3;
    const uint64_t row = (uint64_t(width) * bits + 31) / 32 * 4;
    if (plain && row * uint64_t(height) > size - pixels_at) return "the pixel rows are cut short";
    return nullptr;
}

bool bmp_fourth_byte_unused(const Uint8* p, size_t size) {
    if (size < 54 || p[0] != 'B' || p[1] != 'M') return false;
    const Uint32 header = le32(p + 14);
    if (header < 40 || le16(p + 28) != 32) return false;
    const Uint32 compression = le32(p + 30);
    if (compression == 0) return true;
    // With bit fields, a header of version 4 or later may name an alpha mask; without one the byte is unused.
    if (compression == 3 && header >= 56 && size >= 14 + size_t(header)) return le32(p + 66) == 0;
    return false;
}

std::string characters_drawn() {
    std::string all = std::string(TITLETEXT) + PROMPTTEXT + "Score: Top Score: Time: 0123456789-,";
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

std::string missing_glyphs(TTF_Font* font, const std::string& text) {
    std::string missing;
    for (char c : text) {
        if (!TTF_GlyphIsProvided32(font, Uint32(static_cast<unsigned char>(c))) && missing.find(c) == std::string::npos) {
            missing += c;
        }
    }
    return missing;
}

bool text_size_fits(TTF_Font* font, const std::string& text) {
    int width = 0;
    int height = 0;
    return TTF_SizeText(font, text.c_str(), &width, &height) == 0 && picture_size_fits(width, height);
}

const char* check_font_drawing(TTF_Font* font) {
    static std::string why;
    const std::string drawn = characters_drawn();
    std::string blank;
    std::string oversized;
    const int line = TTF_FontHeight(font);
    const int ascent = TTF_FontAscent(font);
    const int descent = TTF_FontDescent(font);
    for (char c : drawn) {
        if (c == ' ') continue;
        const Uint32 ch = Uint32(static_cast<unsigned char>(c));
        // A glyph without an outline is drawn as a picture of nothing, or none at all.
        SDL_Surface* glyph = TTF_RenderGlyph32_Blended(font, ch, SDL_Color{255, 255, 255, 255});
        bool ink = false;
        if (glyph && SDL_LockSurface(glyph) == 0) {
            for (int y = 0; y < glyph->h && !ink; ++y) {
                const Uint8* bytes = static_cast<const Uint8*>(glyph->pixels) + y * glyph->pitch;
                const Uint32* row = reinterpret_cast<const Uint32*>(bytes);
                for (int x = 0; x < glyph->w && !ink; ++x) ink = (row[x] & glyph->format->Amask) != 0;
            }
            SDL_UnlockSurface(glyph);
        }
        SDL_FreeSurface(glyph);
        if (!ink) blank += c;
        // The font's own line holds its outlines; one that reaches half a line beyond it, above, below or
        // past its advance, would be drawn over its neighbours.
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        if (TTF_GlyphMetrics32(font, ch, &minx, &maxx, &miny, &maxy, &advance) == 0 &&
            (maxy > ascent + line / 2 || miny < descent - line / 2 || maxx - minx > advance + line / 2)) {
            oversized += c;
        }
    }
    if (!blank.empty()) {
        why = "the font draws nothing for \"" + blank + "\": its glyphs have no outlines";
        return why.c_str();
    }
    if (!oversized.empty()) {
        why = "the font's outlines for \"" + oversized + "\" are far larger than its lines, so its text would overlap";
        return why.c_str();
    }
    int width = 0;
    int height = 0;
    if (TTF_SizeText(font, drawn.c_str(), &width, &height) == 0 && height > LINEHEIGHT) {
        why = "a line of its text is " + std::to_string(height) + " pixels high, more than the " +
              std::to_string(LINEHEIGHT) + " between the score lines";
        return why.c_str();
    }
    if (TTF_SizeText(font, PROMPTTEXT, &width, &height) == 0 && PROMPTX + width > WIDTH) {
        why = "the start prompt is " + std::to_string(width) + " pixels wide and would run past the window's edge";
        return why.c_str();
    }
    return nullptr;
}

}  // namespace game
