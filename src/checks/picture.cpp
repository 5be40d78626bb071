#include "checks.h"

#include "bytes.h"

#include <SDL_image.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

namespace game {

namespace {

using checks::be16;
using checks::be32;
using checks::le16;
using checks::le32;
using checks::picture_size_fits;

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

// How a walk over a PNG's chunks ended.
enum class PngChunks { whole, header_cut, chunk_cut, unended, stopped };

// Walks the chunks of a PNG file after its signature, calling visit(at, type, length) for each whole chunk,
// up to IEND and no further: whatever follows the last chunk is no part of the picture. Stops early where
// visit returns false, or at a chunk that the file does not hold whole.
template <typename Visit>
PngChunks walk_png(const Uint8* p, size_t size, Visit visit) {
    for (size_t at = 8; at < size;) {
        if (size - at < 12) return PngChunks::header_cut;
        const size_t length = be32(p + at);
        if (length > size - at - 12) return PngChunks::chunk_cut;
        const Uint8* type = p + at + 4;
        if (!visit(at, type, length)) return PngChunks::stopped;
        if (std::memcmp(type, "IEND", 4) == 0) return PngChunks::whole;
        at += 12 + length;
    }
    return PngChunks::unended;
}

bool is_chunk(const Uint8* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// The chunks of a PNG file from IHDR to IEND, all inside the file, and a picture size within the limits.
const char* check_png(const Uint8* p, size_t size) {
    static const Uint8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(p, signature, 8) != 0) return "not a PNG file";
    const char* header = nullptr;
    const PngChunks chunks = walk_png(p, size, [&](size_t at, const Uint8* type, size_t length) {
        if (at != 8) return true;
        if (!is_chunk(type, "IHDR") || length != 13) {
            header = "the PNG header is missing";
        } else if (!picture_size_fits(long(be32(p + at + 8)), long(be32(p + at + 12)))) {
            header = "the picture claims a size beyond 4096 pixels a side or 4 million pixels in all";
        }
        return header == nullptr;
    });
    if (header) return header;
    if (chunks == PngChunks::header_cut) return "the file ends inside a chunk";
    if (chunks == PngChunks::chunk_cut) return "a chunk is cut short";
    if (chunks != PngChunks::whole) return "the file ends before its last chunk";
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

// The PNG (one the check took) with only the chunks SDL_image's decoding uses: the header, the palette,
// the transparency (where libpng takes it) and the image data. libpng would print a warning of its own
// about any other that is damaged or odd, and SDL_image has it print onto stderr. A grey PNG with a
// transparent grey SDL_image 2.6 decodes with wrong colours: without the chunk that names the grey it reads
// the picture as grey levels on a palette, and the grey (of a 16-bit grey, its top eight bits) is made
// transparent by a colour key, as SDL_image itself does for the other kinds of PNG.
PreparedPicture prepare_png(const Uint8* p, size_t size) {
    PreparedPicture prepared;
    // A transparency chunk libpng ignores (damaged, or of a kind that does not fit the picture) it warns of.
    PngReading reading = {p, size, 0, "", "", false, false, {}};
    read_png_as_the_decoder_does(reading, false);
    bool transparency = reading.transparency;
    const bool grey = size > 25 && p[25] == 0;
    const unsigned depth = size > 24 ? p[24] : 0;
    prepared.bytes.assign(p, p + std::min<size_t>(size, 8));
    const PngChunks chunks = walk_png(p, size, [&](size_t at, const Uint8* type, size_t length) {
        bool kept = is_chunk(type, "IHDR") || is_chunk(type, "PLTE") || is_chunk(type, "IDAT") || is_chunk(type, "IEND");
        // Only the first, which is the one libpng reads.
        if (transparency && is_chunk(type, "tRNS")) {
            transparency = false;
            if (grey && length == 2) {
                const unsigned key = be16(p + at + 8);
                prepared.colour_key = int(depth == 16 ? key >> 8 : key);
            } else {
                kept = true;
            }
        }
        if (kept) prepared.bytes.insert(prepared.bytes.end(), p + at, p + at + 12 + length);
        return true;
    });
    // Only a file whose chunks are whole up to IEND is rewritten; the decoder refuses any other as it stands.
    if (chunks != PngChunks::whole) return {std::vector<Uint8>(p, p + size), -1, false};
    return prepared;
}

// A Windows BMP header the decoder can read, pixel rows that fit in the file, and a picture size within
// the limits.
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

// True for a 32-bit BMP without an alpha mask: its fourth byte of each pixel is unused by the format,
// though SDL reads it as opacity.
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

}  // namespace

const char* check_picture(PictureFormat format, const Uint8* p, size_t size) {
    return format == PictureFormat::png ? check_png(p, size) : check_bmp(p, size);
}

PreparedPicture prepare_picture(PictureFormat format, const Uint8* p, size_t size) {
    if (format == PictureFormat::png) return prepare_png(p, size);
    PreparedPicture prepared;
    prepared.bytes.assign(p, p + size);
    prepared.opaque = bmp_fourth_byte_unused(p, size);
    return prepared;
}

SDL_Surface* decode_picture(PictureFormat format, const PreparedPicture& prepared) {
    SDL_RWops* source = SDL_RWFromConstMem(prepared.bytes.data(), int(prepared.bytes.size()));
    SDL_Surface* picture = format == PictureFormat::png ? IMG_LoadPNG_RW(source) : SDL_LoadBMP_RW(source, 0);
    SDL_RWclose(source);
    if (!picture) return nullptr;
    if (prepared.colour_key >= 0) SDL_SetColorKey(picture, SDL_TRUE, Uint32(prepared.colour_key));
    // A stray value in an unused fourth byte would hide the picture: it is drawn opaque, as its format says.
    if (prepared.opaque) SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
    return picture;
}

}  // namespace game
