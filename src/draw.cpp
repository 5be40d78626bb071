// Text and the window's background, drawn in the settings' colours with the loaded font.

#include "draw.h"

#include "resources.h"
#include "settings.h"

#include <cmath>

namespace game {

void drawText(const std::string& text, TTF_Font* text_font, SDL_Surface* surface, double x, double y) {
    SDL_Surface* rendered = TTF_RenderText_Blended(text_font, text.c_str(), TEXTCOLOR);
    if (!rendered) return;
    SDL_Rect at = {int(std::lround(x)), int(std::lround(y)), 0, 0};
    SDL_BlitSurface(rendered, nullptr, surface, &at);
    SDL_FreeSurface(rendered);
}

void clear_window() {
    SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, BACKGROUNDCOLOR.r, BACKGROUNDCOLOR.g, BACKGROUNDCOLOR.b));
}

void draw_scores(int score, int top_score) {
    drawText(SCORELABEL + std::to_string(score), font, window, SCOREX, SCOREY);
    drawText(TOPSCORELABEL + std::to_string(top_score), font, window, SCOREX, TOPSCOREY);
}

}  // namespace game
