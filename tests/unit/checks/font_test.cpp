#include "checks/checks.h"

#include "files.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

using namespace game;
using namespace test;

namespace {
TEST(FontCheck, KnowsEveryCharacterTheGameDrawsAndFindsTheOnesAFontLacks) {
    const std::string drawn = characters_drawn();
    for (char c : std::string("Zovoreri Press p or Space key to start. Score: Top Score: Time: 0123456789-,")) {
        EXPECT_NE(drawn.find(c), std::string::npos) << c;
    }
    ASSERT_EQ(TTF_Init(), 0);
    const Bytes whole = read_bytes(FONTFILE);
    const Bytes lacking = font_without(whole, '0', '9');
    TTF_Font* font = TTF_OpenFontRW(SDL_RWFromConstMem(whole.data(), int(whole.size())), 1, 30);
    TTF_Font* without_digits = TTF_OpenFontRW(SDL_RWFromConstMem(lacking.data(), int(lacking.size())), 1, 30);
    ASSERT_TRUE(font && without_digits);
    EXPECT_EQ(missing_glyphs(font, drawn), "");
    const std::string missing = missing_glyphs(without_digits, drawn);
    EXPECT_NE(missing.find("0123456789"), std::string::npos) << missing;
    EXPECT_EQ(missing.find('Z'), std::string::npos) << missing;
    TTF_CloseFont(font);
    TTF_CloseFont(without_digits);
    TTF_Quit();
}

// A font can have every character and still show nothing, or show it over its neighbours, or too large for
// the places the screens give its lines.
TEST(FontCheck, RefusesAFontWhoseTextWouldBeUnseenOrNotFit) {
    ASSERT_EQ(TTF_Init(), 0);
    const Bytes whole = read_bytes(FONTFILE);
    const Bytes no_outlines = font_without_outlines(whole);
    const Bytes giant_outlines = font_with_outlines_scaled(whole, 4);
    const Bytes twice_as_large = font_with_em(whole, 1024);
    const struct {
        const char* name;
        const Bytes& file;
        int size;
        const char* why;
    } cases[] = {
        {"the shipped font", whole, FONTSIZE, nullptr},
        {"no outlines", no_outlines, FONTSIZE,
         "the font draws nothing for \",-.0123456789:PSTZaceikmoprstvy\": its glyphs have no outlines"},
        {"outlines four times the size of its lines", giant_outlines, FONTSIZE,
         "the font's outlines for \"-0123456789:PSTZaceikmoprstvy\" are far larger than its lines, so its text would overlap"},
        {"everything twice as large", twice_as_large, FONTSIZE,
         "a line of its text is 70 pixels high, more than the 40 between the score lines"},
        {"the largest size whose prompt ends inside the window", whole, 31, nullptr},
        {"a size whose prompt runs past the window", whole, 33, "the start prompt is 551 pixels wide and would run past the window's edge"},
        {"a size whose lines are 41 pixels high", whole, 35, "a line of its text is 41 pixels high, more than the 40 between the score lines"},
    };
    for (const auto& c : cases) {
        TTF_Font* font = TTF_OpenFontRW(SDL_RWFromConstMem(c.file.data(), int(c.file.size())), 1, c.size);
        ASSERT_NE(font, nullptr) << c.name;
        EXPECT_EQ(missing_glyphs(font, characters_drawn()), "") << c.name;
        const char* why = check_font(font);
        if (c.why) {
            EXPECT_STREQ(why, c.why) << c.name;
        } else {
            EXPECT_EQ(why, nullptr) << c.name << ": " << why;
        }
        TTF_CloseFont(font);
    }
    TTF_Quit();
}

}  // namespace
