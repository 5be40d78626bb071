#include "checks.h"

#include "bytes.h"

#include <algorithm>
#include <string>

namespace game {

std::string characters_drawn() {
    // The numbers are written in digits, with a minus sign below zero.
    std::string all = std::string(TITLETEXT) + PROMPTTEXT + SCORELABEL + TOPSCORELABEL + TIMELABEL + "0123456789-" +
                      THOUSANDSSEPARATOR;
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

namespace {

// True when the line text, drawn in font, fits the limits of a picture: a font can claim glyphs so big
// that one line would take gigabytes.
bool text_size_fits(TTF_Font* font, const std::string& text) {
    int width = 0;
    int height = 0;
    return TTF_SizeText(font, text.c_str(), &width, &height) == 0 && checks::picture_size_fits(width, height);
}

// For a font that has every character drawn and draws them at a sane size: why its text would not be
// seen or would not fit the screens, or nullptr. Every character but the space leaves some ink, no
// outline reaches far beyond the line and the advance it is drawn in, every line is at most LINEHEIGHT
// high and the prompt drawn from PROMPTX ends inside the window.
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

}  // namespace

const char* check_font(TTF_Font* font) {
    static std::string why;
    const std::string drawn = characters_drawn();
    const std::string missing = missing_glyphs(font, drawn);
    if (!missing.empty()) {
        why = "the font has no glyph for \"" + missing + "\", which the game draws";
        return why.c_str();
    }
    if (!text_size_fits(font, drawn)) return "the font draws its characters far too large";
    if (const char* drawing = check_font_drawing(font)) return drawing;
    // A damaged face can open and still fail on its glyphs, so every character is rendered to be sure.
    SDL_Surface* sample = TTF_RenderText_Blended(font, drawn.c_str(), TEXTCOLOR);
    if (!sample) {
        why = TTF_GetError();
        return why.c_str();
    }
    SDL_FreeSurface(sample);
    return nullptr;
}

}  // namespace game
