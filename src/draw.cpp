// Text and the window's background, drawn in the settings' colours with the loaded font.

#include "draw.h"

#include "resources.h"
#include "settings.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace game {

namespace {

// Whether window's pixels are unknown: a new surface, which the next clear fills whole.
bool unknown = true;
// Where pictures went on window since the last clear: all that is not BACKGROUNDCOLOR.
std::vector<SDL_Rect> drawn;
// Where window changed since the changes were last taken.
std::vector<SDL_Rect> changed;

struct FreeSurface {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Picture = std::unique_ptr<SDL_Surface, FreeSurface>;

// A line of text as drawn, kept while each frame draws it again: rendering it anew every frame would cost
// more than the rest of the frame's drawing.
struct TextPicture {
    TTF_Font* font;
    std::string text;
    bool shaded;
    Picture picture;
    bool drawn;  // since the last clear
};
std::vector<TextPicture> texts;

bool touch(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

SDL_Rect bounds(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect both;
    SDL_UnionRect(&a, &b, &both);
    return both;
}

}  // namespace

void blit(SDL_Surface* image, SDL_Surface* surface, int x, int y) {
    SDL_Rect at = {x, y, 0, 0};
    // SDL leaves the rectangle it drew on, after clipping, in at.
    if (SDL_BlitSurface(image, nullptr, surface, &at) != 0 || surface != window || SDL_RectEmpty(&at)) return;
    drawn.push_back(at);
    changed.push_back(at);
}

SDL_Surface* text_picture(const std::string& text, TTF_Font* text_font, bool shaded) {
    for (TextPicture& kept : texts) {
        if (kept.font == text_font && kept.shaded == shaded && kept.text == text) {
            kept.drawn = true;
            return kept.picture.get();
        }
    }
    SDL_Surface* rendered = shaded ? TTF_RenderText_Shaded(text_font, text.c_str(), TEXTCOLOR, BACKGROUNDCOLOR)
                                   : TTF_RenderText_Blended(text_font, text.c_str(), TEXTCOLOR);
    if (rendered) texts.push_back({text_font, text, shaded, Picture(rendered), true});
    return rendered;
}

void forget_text_pictures() {
    texts.clear();
}

void drawText(const std::string& text, TTF_Font* text_font, SDL_Surface* surface, double x, double y) {
    SDL_Surface* rendered = text_picture(text, text_font, false);
    if (rendered) blit(rendered, surface, int(std::lround(x)), int(std::lround(y)));
}

void clear_window() {
    const Uint32 background = SDL_MapRGB(window->format, BACKGROUNDCOLOR.r, BACKGROUNDCOLOR.g, BACKGROUNDCOLOR.b);
    if (unknown) {
        drawn = {{0, 0, window->w, window->h}};
        unknown = false;
    }
    // A frame draws a few small pictures on a large plain one: filling only where the last one drew saves
    // most of a frame's work in a browser.
    for (const SDL_Rect& rect : drawn) {
        SDL_FillRect(window, &rect, background);
        changed.push_back(rect);
    }
    drawn.clear();
    // Texts the last frame did not draw (a score since changed) go; the rest wait to be drawn again.
    texts.erase(std::remove_if(texts.begin(), texts.end(), [](const TextPicture& kept) { return !kept.drawn; }),
                texts.end());
    for (TextPicture& kept : texts) kept.drawn = false;
}

void window_replaced() {
    unknown = true;
    drawn.clear();
    changed.clear();
}

std::vector<SDL_Rect> take_changes() {
    std::vector<SDL_Rect> merged;
    if (unknown) {
        changed.clear();
        return merged;
    }
    // The old and new places of a moving picture overlap: one rectangle covers both.
    for (SDL_Rect rect : changed) {
        for (size_t i = 0; i < merged.size();) {
            if (touch(merged[i], rect)) {
                rect = bounds(merged[i], rect);
                merged.erase(merged.begin() + long(i));
                i = 0;
            } else {
                ++i;
            }
        }
        merged.push_back(rect);
    }
    changed.clear();
    return merged;
}

void draw_scores(int score, int top_score) {
    drawText(SCORELABEL + std::to_string(score), font, window, SCOREX, SCOREY);
    drawText(TOPSCORELABEL + std::to_string(top_score), font, window, SCOREX, TOPSCOREY);
}

}  // namespace game
