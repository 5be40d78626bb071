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
    Uint32 rate = 0;
    size_t end = 0;
    return walk_riff(p, size, end, [&](size_t at) -> const char* {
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
        return nullptr;
    });
}

void fit_riff_size(Uint8* p, size_t size) {
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0) return;
    size_t end = 0;
    walk_riff(p, size, end, [](size_t) -> const char* { return nullptr; });
    const Uint32 fitted = Uint32(end - 8);
    p[4] = Uint8(fitted);
    p[5] = Uint8(fitted >> 8);
    p[6] = Uint8(fitted >> 16);
    p[7] = Uint8(fitted >> 24);
}

}  // namespace game
