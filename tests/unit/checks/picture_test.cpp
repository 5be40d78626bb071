#include "checks/checks.h"

#include "files.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace game;
using namespace test;

namespace {
TEST(PictureCheck, RefusesClaimsBeyondTheLimitsAndRowsOutsideTheFile) {
    const struct {
        const char* name;
        Bytes file;
        bool bmp;
        bool fits;
    } cases[] = {
        {"the shipped basket", read_bytes(BASKETFILE), true, true},
        {"a 2 x 2 plain BMP", bmp(2, 2, 24, Bytes(16)), true, true},
        {"a top-down BMP", bmp(2, -2, 32, Bytes(16)), true, true},
        {"4096 x 1024", bmp(4096, 1024, 1, Bytes(512 * 1024)), true, true},
        {"20000 x 20000", bmp(20000, 20000, 32, {}), true, false},
        {"4097 x 1", bmp(4097, 1, 1, Bytes(520)), true, false},
        {"2049 x 2048, over the pixel count", bmp(2049, 2048, 1, Bytes(264 * 2048)), true, false},
        {"zero wide", bmp(0, 2, 24, Bytes(16)), true, false},
        {"a depth of 7", bmp(2, 2, 7, Bytes(16)), true, false},
        {"rows cut short", bmp(2, 2, 24, Bytes(15)), true, false},
        {"bit fields", bmp(2, 2, 32, Bytes(16), 3), true, true},
        {"run lengths of 8 bits", bmp(2, 2, 8, Bytes(16), 1), true, true},
        {"run lengths of 8 bits in a 24-bit picture, drawn as garbage", bmp(2, 2, 24, Bytes(16), 1), true, false},
        {"a JPEG inside, drawn as garbage", bmp(2, 2, 24, Bytes(16), 4), true, false},
        {"a PNG inside, drawn as garbage", bmp(2, 2, 24, Bytes(16), 5), true, false},
        {"the shipped apple", read_bytes(APPLEFILE), false, true},
        {"a 4096 x 1024 PNG", png(4096, 1024, {png_chunk("IDAT", zlib_stored(Bytes(1024 * 4097, 0)))}, 0), false, true},
        {"a 60000 x 60000 PNG", png(60000, 60000), false, false},
        {"a PNG of zero height", png(10, 0), false, false},
        {"a PNG of 2^31 width", png(0x80000000u, 1), false, false},
    };
    for (const auto& c : cases) {
        const char* why = check_picture(c.bmp ? PictureFormat::bmp : PictureFormat::png, bytes_of(c.file), c.file.size());
        EXPECT_EQ(why == nullptr, c.fits) << c.name << ": " << (why ? why : "taken");
    }
}

// What SDL_image would stop at, or draw after libpng's warning on stderr, is refused by the check first,
// in libpng's own words: SDL_image's are only "Error reading the PNG file.".
TEST(PictureCheck, RefusesADamagedPngWithWhatTheDecoderFindsWrong) {
    // 2 x 2 in RGBA: two rows of a filter byte and eight bytes, kept by zlib uncompressed, so that each byte
    // of the image data is where the test puts it.
    const Bytes picture = png(2, 2, {png_chunk("IDAT", zlib_stored(Bytes(18, 0)))});
    const size_t zlib_checksum = 2 + 1 + 4 + 18 + 3;
    const std::string damaged = "the PNG decoder finds it damaged: ";
    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } cases[] = {
        {"a whole picture", picture, nullptr},
        {"a broken checksum of the header", png_with_byte(picture, "IHDR", 3, 3, false), "IHDR: CRC error"},
        {"a broken checksum of the image data", png_with_byte(picture, "IDAT", zlib_checksum + 1, 0, false), "IDAT: CRC error"},
        {"a bit depth of 7", png_with_byte(picture, "IHDR", 8, 7),
         "Invalid IHDR data (Invalid color type/bit depth combination in IHDR)"},
        {"colour type 5", png_with_byte(picture, "IHDR", 9, 5), "Invalid IHDR data (Invalid color type in IHDR)"},
        {"compression method 1", png_with_byte(picture, "IHDR", 10, 1),
         "Invalid IHDR data (Unknown compression method in IHDR)"},
        {"filter method 1", png_with_byte(picture, "IHDR", 11, 1), "Invalid IHDR data (Invalid filter method in IHDR)"},
        {"interlace method 2", png_with_byte(picture, "IHDR", 12, 2),
         "Invalid IHDR data (Unknown interlace method in IHDR)"},
        {"a broken zlib header", png_with_byte(picture, "IDAT", 0, 0x79), "IDAT: incorrect header check"},
        {"a broken zlib checksum, which SDL_image draws after libpng's warning",
         png_with_byte(picture, "IDAT", zlib_checksum, 0x55), "IDAT: incorrect data check"},
        {"a row filter of 5", png_with_byte(picture, "IDAT", 7, 5), "bad adaptive filter value"},
        {"one row of two", png(2, 2, {png_chunk("IDAT", zlib_stored(Bytes(9, 0)))}), "Not enough image data"},
        {"a palette picture without its palette", png(2, 2, {png_chunk("IDAT", zlib_stored(Bytes(6, 0)))}, 3),
         "IDAT: Missing PLTE before IDAT"},
    };
    for (const auto& c : cases) {
        const char* why = check_picture(PictureFormat::png, bytes_of(c.file), c.file.size());
        if (!c.why) {
            EXPECT_EQ(why, nullptr) << c.name << ": " << why;
        } else {
            EXPECT_EQ(why ? why : "taken", damaged + c.why) << c.name;
        }
    }
}

// A damaged or odd chunk that the decoder has no use for (text, a colour profile, a transparency that does not
// fit) only makes libpng warn, on stderr: the game hands SDL_image the picture without it.
TEST(PictureCheck, KeepsOnlyTheChunksTheDecoderUses) {
    Bytes text = png_chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'});
    text.back() = char(text.back() ^ 1);  // its checksum broken
    const Bytes palette = png_chunk("PLTE", {0, 0, 0, char(255), char(255), char(255)});
    const Bytes transparency = png_chunk("tRNS", {0});
    const Bytes data = png_chunk("IDAT", zlib_stored(Bytes(6, 0)));
    const Bytes plain = png(2, 2, {palette, transparency, data}, 3);
    Bytes broken_transparency = transparency;
    broken_transparency.back() = char(broken_transparency.back() ^ 1);
    const Bytes rgba = png(1, 1, {png_chunk("IDAT", zlib_stored(Bytes(5, 0)))});
    const struct {
        const char* name;
        Bytes file;
        const Bytes& used;
    } cases[] = {
        {"a text chunk whose checksum is broken", png(2, 2, {text, palette, transparency, data}, 3), plain},
        {"junk after the end", cat(plain, Bytes{1, 2, 3}), plain},
        // Dropped by libpng with a warning each: the picture is the same without them.
        {"a transparency chunk whose checksum is broken", png(2, 2, {palette, broken_transparency, data}, 3),
         png(2, 2, {palette, data}, 3)},
        {"a transparency chunk in a picture with an alpha channel",
         png(1, 1, {png_chunk("tRNS", {0, 0, 0, 0, 0, 0}), png_chunk("IDAT", zlib_stored(Bytes(5, 0)))}), rgba},
        {"a second transparency chunk", png(2, 2, {palette, transparency, transparency, data}, 3), plain},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_picture(PictureFormat::png, bytes_of(c.file), c.file.size()), nullptr) << c.name << ": only warned of";
        const PreparedPicture prepared = prepare_picture(PictureFormat::png, bytes_of(c.file), c.file.size());
        EXPECT_EQ(prepared.bytes, std::vector<Uint8>(c.used.begin(), c.used.end())) << c.name;
        EXPECT_EQ(prepared.colour_key, -1) << c.name;
    }
}

TEST(PictureCheck, TellsAPlain32BitBmpFromOneWithAnAlphaMask) {
    const struct {
        const char* name;
        Bytes file;
        bool opaque;
    } cases[] = {
        {"32 bits without masks", bmp(1, 1, 32, Bytes(4)), true},
        {"24 bits", bmp(1, 1, 24, Bytes(4)), false},
        {"32 bits with an alpha mask", bmp(1, 1, 32, Bytes(4), 3), false},
        {"the shipped basket", read_bytes(BASKETFILE), false},
    };
    for (const auto& c : cases) {
        const PreparedPicture prepared = prepare_picture(PictureFormat::bmp, bytes_of(c.file), c.file.size());
        EXPECT_EQ(prepared.opaque, c.opaque) << c.name;
        EXPECT_EQ(prepared.bytes, std::vector<Uint8>(c.file.begin(), c.file.end())) << c.name;
    }
}

// The file SDL_image decodes in place of a grey PNG with a transparent grey: the same chunks, the tRNS one
// left out, and the grey it named as the key.
TEST(PictureCheck, TakesTheTransparentGreyOutOfAGreyPngOnly) {
    const Bytes grey = grey_png({{0, 60}}, 60);
    const Bytes junk_after_the_end = cat(grey, Bytes{0x11, 0, 0, 0, 2, 't', 'R', 'N', 'S', 0, 0x3C, 0x59});
    const struct {
        const char* name;
        Bytes file;
        int key;
    } cases[] = {
        {"a grey PNG with a transparent grey", grey, 60},
        // Found by fuzzing: the bytes after IEND were read as a chunk claiming gigabytes.
        {"the same with junk after its end", junk_after_the_end, 60},
        {"an RGBA PNG", read_bytes(APPLEFILE), -1},
        {"a PNG cut short", Bytes(grey.begin(), grey.end() - 13), -1},
    };
    for (const auto& c : cases) {
        const PreparedPicture prepared = prepare_picture(PictureFormat::png, bytes_of(c.file), c.file.size());
        const std::vector<Uint8>& plain = prepared.bytes;
        EXPECT_EQ(prepared.colour_key, c.key) << c.name;
        if (c.key < 0) continue;
        // Everything but the 14 bytes of the tRNS chunk, up to and with IEND.
        ASSERT_EQ(plain.size(), grey.size() - 14) << c.name;
        EXPECT_EQ(check_picture(PictureFormat::png, plain.data(), plain.size()), nullptr) << c.name;
        EXPECT_TRUE(std::equal(plain.end() - 12, plain.end(), bytes_of(grey) + grey.size() - 12)) << c.name;
    }
}

}  // namespace
