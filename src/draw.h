#pragma once

// Drawing onto the window's surface: the rectangles everything is placed by, and the text and the scores
// that the screens and the game share. Every picture goes on through blit, which remembers where it went on
// `window`: the next clear takes away only that, and a present needs to put up only what changed.

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>
#include <vector>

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
};

// Draws image onto surface with its top-left corner at (x, y), clipped to the surface.
void blit(SDL_Surface* image, SDL_Surface* surface, int x, int y);
// Draws one line of text in TEXTCOLOR on a transparent background, its top-left corner at (x, y) rounded to
// whole pixels.
void drawText(const std::string& text, TTF_Font* font, SDL_Surface* surface, double x, double y);
// The picture of one line of text in TEXTCOLOR, on a transparent background or, shaded, on BACKGROUNDCOLOR;
// nullptr if the font cannot render it. It is kept while every frame draws it, and freed here.
SDL_Surface* text_picture(const std::string& text, TTF_Font* font, bool shaded);
// Frees the text pictures kept, before their font is closed.
void forget_text_pictures();
// Fills window with BACKGROUNDCOLOR: every frame and screen starts with it. Only what was drawn since the
// last clear is filled again, unless window is new.
void clear_window();
// Says that window is a surface whose pixels are not known, so that the next clear fills all of it.
void window_replaced();
// The rectangles of window that changed since the last call, clipped to it, overlapping ones merged; empty
// when nothing changed.
std::vector<SDL_Rect> take_changes();
// Draws SCORELABEL and the score at (SCOREX, SCOREY), TOPSCORELABEL and the top score at (SCOREX, TOPSCOREY).
void draw_scores(int score, int top_score);

}  // namespace game
