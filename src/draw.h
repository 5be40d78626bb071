#pragma once

// Drawing onto the window's surface: the rectangles everything is placed by, and the text and the scores
// that the screens and the game share.

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>

namespace game {

// An axis-aligned rectangle of whole pixels; x and y may be negative.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // Moves the rectangle in place.
    void move(int dx, int dy) { x += dx; y += dy; }
    // Puts the top-left corner at (left, top).
    void place(int left, int top) { x = left; y = top; }
    // True when the two share at least one pixel; rectangles that only touch along an edge do not.
    bool overlaps(const Rect& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
    // The same rectangle for SDL's blitting calls.
    SDL_Rect sdl() const { return {x, y, width, height}; }
};

// Draws one line of text in TEXTCOLOR on a transparent background, its top-left corner at (x, y) rounded to
// whole pixels.
void drawText(const std::string& text, TTF_Font* font, SDL_Surface* surface, double x, double y);
// Fills window with BACKGROUNDCOLOR: every frame and screen starts with it.
void clear_window();
// Draws SCORELABEL and the score at (SCOREX, SCOREY), TOPSCORELABEL and the top score at (SCOREX, TOPSCOREY).
void draw_scores(int score, int top_score);

}  // namespace game
