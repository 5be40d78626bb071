#include "checks.h"

#include "bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace game {

namespace {

using checks::le16;
using checks::le32;

// Walks the chunks of a RIFF file of size bytes as the mixer's decoder does once fit_riff_size has set the end
// of the RIFF chunk, calling visit(at) with each chunk header's offset until it returns a reason; returns
// that reason, or nullptr, and in end where the walk stops. It stops at the end the header claims, where that
// falls between two chunks of the file; else where the chunks in the file end (leaving out a last chunk's
// missing pad byte, or a few stray bytes that hold no whole chunk header). Writers in the wild claim more than
// they wrote (or 0, for "unknown", which the decoder reads as 4 GiB), which sends the decoder, strict about
// cut files, past the file's end looking for one more chunk; or less, which cuts the last chunk short. Other
// players read the chunks as the file holds them, and so does the game.
template <typename Visit>
const char* walk_riff(const Uint8* p, size_t size, size_t& end, Visit visit) {
    const uint64_t claimed = 8 + uint64_t(le32(p + 4));
    size_t at = 12;
    // Bytes after the end it claims, such as a tag another program added, are no part of the sound.
    while (at < size && size - at >= 8 && at != claimed) {
        if (const char* why = visit(at)) return why;
        const uint64_t next = uint64_t(at) + 8 + le32(p + at + 4) + (le32(p + at + 4) & 1);
        at = size_t(std::min<uint64_t>(next, size));
    }
    end = std::min(at, size);
    return nullptr;
}

// A writer that streams a sound out (a telephone's recorder, a pipe) writes a placeholder for the size of the
// data (0x7FFFF000, 0xFFFFFFFF) and never comes back to it: the data then runs to the end of the file, as the
// decoder's own lenient reading and other players take it. The first data chunk, after the format, that
// claims more than the file holds is read so, in whole blocks of the format's; any other chunk that does is
// cut short. Returns the length read, or what the chunk at at claims where it is no such chunk.
size_t data_length(const Uint8* p, size_t size, size_t at, bool first_data_after_format, unsigned block) {
    const size_t claimed = le32(p + at + 4);
    const size_t available = size - (at + 8);
    if (claimed <= available || !first_data_after_format || std::memcmp(p + at, "data", 4) != 0) return claimed;
    return block > 0 ? available - available % block : available;
}

}  // namespace

const char* check_wav(const Uint8* p, size_t size) {
    if (size >= 12 && std::memcmp(p, "RIFX", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) {
        return "a big-endian (RIFX) WAV file, which the decoder does not read";
    }
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return "not a WAV file";
    // The mixer's decoder sets aside as much as a chunk claims before it reads it, and converts a sound to
    // the device's rate whole when it loads it: a chunk must lie inside the file, and the length that the
    // format and the data claim is bounded, or a few hundred bytes could ask for gigabytes. The sound is told
    // by its format chunk and its first data chunk; what else is wrong with those the decoder names.
    bool have_format = false;
    bool have_data = false;
    unsigned channels = 0;
    unsigned bits = 0;
    unsigned block = 0;
    Uint32 rate = 0;
    size_t end = 0;
    return walk_riff(p, size, end, [&](size_t at) -> const char* {
        const size_t length = data_length(p, size, at, have_format && !have_data, block);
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
                block = le16(p + body + 12);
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
        return nullptr;
    });
}

size_t fit_riff_size(Uint8* p, size_t size) {
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0) return size;
    const auto put = [p](size_t at, size_t value) {
        for (int i = 0; i < 4; ++i) p[at + size_t(i)] = Uint8(Uint32(value) >> (8 * i));
    };
    // A streamed data chunk first; the part of a block after it is left out, so that the walk below ends
    // with it.
    bool have_format = false;
    bool have_data = false;
    unsigned block = 0;
    size_t end = 0;
    walk_riff(p, size, end, [&](size_t at) -> const char* {
        const size_t length = data_length(p, size, at, have_format && !have_data, block);
        if (length != le32(p + at + 4)) {
            put(at + 4, length);
            size = at + 8 + length;
        }
        if (std::memcmp(p + at, "fmt ", 4) == 0 && !have_format && length >= 16) block = le16(p + at + 20);
        have_format = have_format || std::memcmp(p + at, "fmt ", 4) == 0;
        have_data = have_data || (have_format && std::memcmp(p + at, "data", 4) == 0);
        return nullptr;
    });
    walk_riff(p, size, end, [](size_t) -> const char* { return nullptr; });
    put(4, end - 8);
    return size;
}

}  // namespace game
