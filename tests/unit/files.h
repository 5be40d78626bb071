#pragma once

// Asset files made byte by byte for the tests of the file checks and of start-up: MIDI files, picture
// headers that claim more than they hold, and a copy of the font without some of its characters.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<char>;

// The bytes as the file checks take them.
inline const unsigned char* bytes_of(const Bytes& b) {
    return reinterpret_cast<const unsigned char*>(b.data());
}

// The whole file, or nothing if it cannot be read.
inline Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes the file anew; true when every byte reached it.
inline bool write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

inline void put_be(Bytes& out, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(char(value >> shift));
}

inline void put_le(Bytes& out, uint32_t value, int bytes) {
    for (int shift = 0; shift < 8 * bytes; shift += 8) out.push_back(char(value >> shift));
}

// A Standard MIDI File: the header, claiming tracks (the number of chunks unless given), then the chunks.
inline Bytes midi(const std::vector<Bytes>& chunks, int format = 1, int tracks = -1, int division = 96) {
    if (tracks < 0) tracks = int(chunks.size());
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    put_be(file, uint32_t(format), 2);
    put_be(file, uint32_t(tracks), 2);
    put_be(file, uint32_t(division), 2);
    for (const Bytes& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

// A chunk of the given type, claiming its body's length unless told otherwise.
inline Bytes chunk(const char* type, const Bytes& body, int claimed_length = -1) {
    Bytes out(type, type + 4);
    put_be(out, claimed_length < 0 ? uint32_t(body.size()) : uint32_t(claimed_length), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Two seconds at the default tempo: a long note on channel 1 under a program change and a note on channel 2.
const Bytes NOTES = {0x00, char(0x90), 0x3C, 0x64, char(0x83), 0x00, 0x3C, 0x00,
                     0x00, char(0xC1), 0x05, 0x00, char(0x91), 0x40, 0x64};
const Bytes END = {0x00, char(0xFF), 0x2F, 0x00};

inline Bytes with_end(Bytes events) {
    events.insert(events.end(), END.begin(), END.end());
    return events;
}

// A tempo meta event at delta 0, in microseconds a quarter note.
inline Bytes tempo(uint32_t microseconds) {
    Bytes out = {0x00, char(0xFF), 0x51, 0x03};
    put_be(out, microseconds, 3);
    return out;
}

// notes note-ons, then changes volume changes, all at delta 0 on channels 1 to 8 (never the drums), then
// two seconds of rest: a burst of notes, and of changes to them.
inline Bytes burst(int notes, int changes = 0) {
    Bytes out;
    for (int i = 0; i < notes; ++i) out.insert(out.end(), {0, char(0x90 | (i % 8)), char(20 + i % 100), 0x64});
    for (int i = 0; i < changes; ++i) out.insert(out.end(), {0, char(0xB0 | (i % 8)), 0x07, char(i % 128)});
    const Bytes rest = {char(0x83), 0x00, char(0xB0), 0x7B, 0x00};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// notes note-ons as in burst, then count copies of one event (without its delta) at delta 0, then two seconds
// of rest: a flood of that event, over notes sounding or none.
inline Bytes flood(const Bytes& event, int count, int notes = 0) {
    Bytes out = burst(notes);
    out.resize(out.size() - 5);
    for (int i = 0; i < count; ++i) {
        out.push_back(0);
        out.insert(out.end(), event.begin(), event.end());
    }
    const Bytes rest = {char(0x83), 0x00, char(0xB0), 0x7B, 0x00};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// The same General MIDI program on channels 1 to 8, where burst plays.
inline Bytes program(int number) {
    Bytes out;
    for (int channel = 0; channel < 8; ++channel) out.insert(out.end(), {0, char(0xC0 | channel), char(number)});
    return out;
}

// After waiting ticks, a note on channel 3 held for a quarter note (96 ticks).
inline Bytes wait_then_note(uint32_t ticks) {
    Bytes out;
    for (int shift = 21; shift > 0; shift -= 7) {
        if (ticks >> shift) out.push_back(char(0x80 | ((ticks >> shift) & 0x7F)));
    }
    out.insert(out.end(), {char(ticks & 0x7F), char(0x92), 0x30, 0x64, 0x60, char(0x82), 0x30, 0x00});
    return out;
}

const Bytes GM_SYSTEM_ON = {char(0xF0), 0x05, 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
const Bytes GM2_SYSTEM_ON = {char(0xF0), 0x05, 0x7E, 0x7F, 0x09, 0x03, char(0xF7)};
const Bytes RESET_ALL_CONTROLLERS = {char(0xB0), 0x79, 0x00};

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A PCM WAV file: a format chunk with its rate and depth, then a data chunk of data_bytes of silence, or
// claiming claimed bytes; chunks_before go between the header and the format.
inline Bytes wav(uint32_t rate, unsigned channels, unsigned bits, uint32_t data_bytes, const Bytes& chunks_before = {},
                 int64_t claimed = -1) {
    Bytes format;
    put_le(format, 1, 2);
    put_le(format, channels, 2);
    put_le(format, rate, 4);
    put_le(format, rate * channels * bits / 8, 4);
    put_le(format, channels * bits / 8, 2);
    put_le(format, bits, 2);
    Bytes body = {'W', 'A', 'V', 'E'};
    body.insert(body.end(), chunks_before.begin(), chunks_before.end());
    for (const char* type : {"fmt ", "data"}) {
        const bool data = type[0] == 'd';
        body.insert(body.end(), type, type + 4);
        put_le(body, data ? uint32_t(claimed < 0 ? data_bytes : claimed) : uint32_t(format.size()), 4);
        if (data) {
            body.insert(body.end(), data_bytes, 0);
        } else {
            body.insert(body.end(), format.begin(), format.end());
        }
    }
    Bytes out = {'R', 'I', 'F', 'F'};
    put_le(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A chunk of a RIFF file (little-endian, unlike MIDI's and PNG's): its type, its length and its body, with
// the pad byte that keeps the next chunk at an even offset unless told to leave it out.
inline Bytes riff_chunk(const char* type, const Bytes& body, bool pad = true) {
    Bytes out(type, type + 4);
    put_le(out, uint32_t(body.size()), 4);
    out = cat(out, body);
    if (pad && body.size() % 2) out.push_back(0);
    return out;
}

// A RIFF chunk whose header claims length bytes, whatever body follows.
inline Bytes chunk_claiming(const char* type, uint32_t length, const Bytes& body) {
    Bytes out(type, type + 4);
    put_le(out, length, 4);
    return cat(out, body);
}

// The body of a PCM format chunk.
inline Bytes wav_format(uint32_t rate, unsigned channels, unsigned bits) {
    Bytes out;
    put_le(out, 1, 2);
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    put_le(out, rate * channels * bits / 8, 4);
    put_le(out, channels * bits / 8, 2);
    put_le(out, bits, 2);
    return out;
}

// A RIFF WAVE file of the chunks given, its header claiming their size unless told another.
inline Bytes riff_wave(const std::vector<Bytes>& chunks, int64_t claimed = -1) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks) body = cat(body, c);
    Bytes out = {'R', 'I', 'F', 'F'};
    put_le(out, uint32_t(claimed < 0 ? body.size() : uint64_t(claimed)), 4);
    return cat(out, body);
}

// count 16-bit samples of a rising ramp, so that a sound cut short or shifted shows.
inline Bytes ramp(size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) put_le(out, uint32_t(i * 7), 2);
    return out;
}

// One sample of a Gravis Ultrasound patch: its 96-byte header (16-bit data unless modes says otherwise, a
// loop over the whole sample unless given, the length of data unless claimed) and its data.
inline Bytes patch_sample(const Bytes& data, uint8_t modes = 1, uint16_t rate = 44100, int32_t root = 261626,
                          int32_t loop_start = 0, int32_t loop_end = -1, int64_t claimed = -1) {
    Bytes out(7, 'w');
    out.push_back(0);  // fractions
    put_le(out, uint32_t(claimed < 0 ? int64_t(data.size()) : claimed), 4);
    put_le(out, uint32_t(loop_start), 4);
    put_le(out, uint32_t(loop_end < 0 ? int32_t(data.size()) : loop_end), 4);
    put_le(out, rate, 2);
    put_le(out, 8176, 4);       // the lowest frequency it plays, in millihertz
    put_le(out, 12543854, 4);   // and the highest
    put_le(out, uint32_t(root), 4);
    put_le(out, 0, 2);          // tuning
    out.push_back(7);           // panning
    out.insert(out.end(), {63, 63, 63, 63, 63, 63, char(250), char(250), char(250), 0, 0, 0});  // envelope
    out.insert(out.end(), 6, 0);  // tremolo and vibrato
    out.push_back(char(modes));
    out.insert(out.end(), 40, 0);
    return cat(out, data);
}

// A Gravis Ultrasound patch of the samples given, its header counting them unless told another count.
inline Bytes gus_patch(const std::vector<Bytes>& samples, int count = -1) {
    const char magic[] = "GF1PATCH110\0ID#000002";
    Bytes out(magic, magic + sizeof magic);
    out.resize(239, 0);
    out[82] = 1;   // instruments
    out[151] = 1;  // layers
    out[198] = char(count < 0 ? int(samples.size()) : count);
    for (const Bytes& sample : samples) out = cat(out, sample);
    return out;
}

// A BMP with a 40-byte header claiming width × height at the given depth, and the pixel bytes given.
inline Bytes bmp(int32_t width, int32_t height, int bits, const Bytes& pixels, uint32_t compression = 0) {
    Bytes out = {'B', 'M'};
    put_le(out, uint32_t(54 + pixels.size()), 4);
    put_le(out, 0, 4);
    put_le(out, 54, 4);
    put_le(out, 40, 4);
    put_le(out, uint32_t(width), 4);
    put_le(out, uint32_t(height), 4);
    put_le(out, 1, 2);
    put_le(out, uint32_t(bits), 2);
    put_le(out, compression, 4);
    put_le(out, uint32_t(pixels.size()), 4);
    for (int i = 0; i < 4; ++i) put_le(out, 0, 4);
    return cat(out, pixels);
}

inline uint32_t crc32(const char* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint8_t(p[i]);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A PNG chunk: its length, its type, its body and its checksum.
inline Bytes png_chunk(const char* type, const Bytes& body) {
    Bytes out;
    put_be(out, uint32_t(body.size()), 4);
    out.insert(out.end(), type, type + 4);
    out = cat(out, body);
    put_be(out, crc32(out.data() + 4, out.size() - 4), 4);
    return out;
}

// The PNG with the byte at offset into the body of its first chunk of the given type set to value, and
// that chunk's checksum made to fit unless told otherwise: a damaged picture whose chunks still add up.
inline Bytes png_with_byte(Bytes file, const char* type, size_t offset, char value, bool fit_checksum = true) {
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
                                uint32_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
        if (std::memcmp(&file[at + 4], type, 4) == 0) {
            file[at + 8 + offset] = value;
            if (fit_checksum) {
                const uint32_t crc = crc32(&file[at + 4], length + 4);
                for (int i = 0; i < 4; ++i) file[at + 8 + length + size_t(i)] = char(crc >> (24 - 8 * i));
            }
            return file;
        }
        at += 12 + length;
    }
    return file;
}

// Image data as zlib keeps it uncompressed: stored blocks of at most 65535 bytes and the Adler-32 sum.
inline Bytes zlib_stored(const Bytes& data) {
    Bytes out = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t length = std::min<size_t>(data.size() - at, 65535);
        out.push_back(at + length == data.size() ? 1 : 0);
        put_le(out, uint32_t(length), 2);
        put_le(out, uint32_t(~length), 2);
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + length));
        at += length;
    } while (at < data.size());
    uint32_t a = 1, b = 0;
    for (char c : data) {
        a = (a + uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    put_be(out, b << 16 | a, 4);
    return out;
}

// An 8-bit grey PNG of one row per entry of rows, whose grey transparent is given by a tRNS chunk.
inline Bytes grey_png(const std::vector<Bytes>& rows, int transparent) {
    Bytes header;
    put_be(header, uint32_t(rows[0].size()), 4);
    put_be(header, uint32_t(rows.size()), 4);
    header.insert(header.end(), {8, 0, 0, 0, 0});
    Bytes raw;
    for (const Bytes& row : rows) raw = cat(cat(raw, Bytes{0}), row);
    Bytes grey;
    put_be(grey, uint32_t(transparent), 2);
    Bytes out = {char(0x89), 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c : {png_chunk("IHDR", header), png_chunk("tRNS", grey), png_chunk("IDAT", zlib_stored(raw)),
                           png_chunk("IEND", {})}) {
        out = cat(out, c);
    }
    return out;
}

// A PNG of the given colour type whose header claims width × height, with the chunks given after it.
inline Bytes png(uint32_t width, uint32_t height, const std::vector<Bytes>& chunks = {}, int colour_type = 6) {
    Bytes out = {char(0x89), 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_be(header, width, 4);
    put_be(header, height, 4);
    header.insert(header.end(), {8, char(colour_type), 0, 0, 0});
    out = cat(out, png_chunk("IHDR", header));
    for (const Bytes& c : chunks) out = cat(out, c);
    return cat(out, png_chunk("IEND", {}));
}

inline uint32_t be(const Bytes& b, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | uint8_t(b[at + size_t(i)]);
    return value;
}

inline void set_be(Bytes& b, size_t at, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) b[at + size_t(i)] = char(value);
}

// The font with its em square set to units font units, so that at a given point size each glyph comes out
// 2048 / units times its size (DejaVu's em is 2048 units).
inline Bytes font_with_em(Bytes font, uint32_t units) {
    const uint32_t tables = be(font, 4, 2);
    for (uint32_t i = 0; i < tables; ++i) {
        if (std::memcmp(&font[12 + 16 * i], "head", 4) == 0) set_be(font, be(font, 12 + 16 * i + 8, 4) + 18, units, 2);
    }
    return font;
}

// Where the font's table of the given tag starts, or 0.
inline size_t font_table(const Bytes& font, const char* tag) {
    const uint32_t tables = be(font, 4, 2);
    for (uint32_t i = 0; i < tables; ++i) {
        if (std::memcmp(&font[12 + 16 * i], tag, 4) == 0) return be(font, 12 + 16 * i + 8, 4);
    }
    return 0;
}

// The font with every glyph's outline taken away (each glyph's place in the glyph table of length 0), while
// its character map and metrics stay: a font that has every character and draws none.
inline Bytes font_without_outlines(Bytes font) {
    const size_t head = font_table(font, "head");
    const size_t maxp = font_table(font, "maxp");
    const size_t loca = font_table(font, "loca");
    const bool long_offsets = be(font, head + 50, 2) == 1;
    const uint32_t glyphs = be(font, maxp + 4, 2);
    for (uint32_t i = 0; i <= glyphs; ++i) set_be(font, loca + (long_offsets ? 4 : 2) * i, 0, long_offsets ? 4 : 2);
    return font;
}

// The font with its outlines drawn factor times as large while its lines and advances keep their size:
// the em square shrunk, and every line metric and advance shrunk with it (DejaVu's em is 2048 units).
inline Bytes font_with_outlines_scaled(Bytes font, uint32_t factor) {
    font = font_with_em(font, 2048 / factor);
    const auto shrink = [&](size_t at) {
        const int16_t value = int16_t(be(font, at, 2));
        set_be(font, at, uint32_t(uint16_t(int16_t(value / int(factor)))), 2);
    };
    const size_t hhea = font_table(font, "hhea");
    for (size_t field : {4, 6, 8, 10}) shrink(hhea + field);  // ascender, descender, line gap, widest advance
    const size_t os2 = font_table(font, "OS/2");
    for (size_t field : {68, 70, 72, 74, 76}) shrink(os2 + field);  // typographic and Windows line metrics
    const size_t hmtx = font_table(font, "hmtx");
    const uint32_t advances = be(font, hhea + 34, 2);
    for (uint32_t i = 0; i < advances; ++i) shrink(hmtx + 4 * i);
    return font;
}

// The font with the characters from the start of the block that holds first up to last taken out of its
// character maps (format 4 and format 12), so that the face has no glyph for them: a font that lacks digits.
inline Bytes font_without(Bytes font, uint32_t first, uint32_t last) {
    const uint32_t tables = be(font, 4, 2);
    size_t cmap = 0;
    for (uint32_t i = 0; i < tables; ++i) {
        if (std::memcmp(&font[12 + 16 * i], "cmap", 4) == 0) cmap = be(font, 12 + 16 * i + 8, 4);
    }
    const uint32_t subtables = be(font, cmap + 2, 2);
    for (uint32_t i = 0; i < subtables; ++i) {
        const size_t sub = cmap + be(font, cmap + 4 + 8 * i + 4, 4);
        const uint32_t format = be(font, sub, 2);
        if (format == 4) {
            const size_t segments = be(font, sub + 6, 2) / 2;
            for (size_t s = 0; s < segments; ++s) {
                const size_t end_at = sub + 14 + 2 * s;
                const size_t start_at = sub + 16 + 2 * segments + 2 * s;
                const size_t range_at = sub + 16 + 6 * segments + 2 * s;
                // Only segments mapped by a plain offset keep their other characters when they start later.
                if (be(font, start_at, 2) <= last && be(font, end_at, 2) >= first && be(font, range_at, 2) == 0) {
                    set_be(font, start_at, last + 1, 2);
                }
            }
        } else if (format == 12) {
            const uint32_t groups = be(font, sub + 12, 4);
            for (uint32_t g = 0; g < groups; ++g) {
                const size_t at = sub + 16 + 12 * g;
                const uint32_t start = be(font, at, 4);
                if (start <= last && be(font, at + 4, 4) >= first) {
                    set_be(font, at + 8, be(font, at + 8, 4) + (last + 1 - start), 4);
                    set_be(font, at, last + 1, 4);
                }
            }
        }
    }
    return font;
}

}  // namespace test
