#pragma once

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include "settings.h"

#include <functional>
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

// Where the program meets the outside world. The program runs on the real clocks, a real sleep and a
// generator seeded afresh on every run; a test swaps in its own to run whole games in simulated time and
// to replay a game exactly. use_real_world() puts the real ones back.
//
// Seconds on the system's time of day, which a change of the system time moves: the game's deadline.
extern std::function<double()> wall_clock;
// Seconds on a clock that never jumps: the frame cap.
extern std::function<double()> steady_clock;
// Blocks for the given seconds: the game-over pause.
extern std::function<void(double)> sleep_for;
// Blocks until steady_clock reads at least the given seconds, never returning before: the frame cap.
extern std::function<void(double)> sleep_until;
// A uniformly drawn whole number from lo to hi, both included: every random draw of the falling items.
extern std::function<int(int lo, int hi)> random_int;
// Restores the real clocks, sleep and a freshly seeded generator; tests call it when they are done.
void use_real_world();

// The resources, made by load_resources and released by terminate.
extern double main_clock;  // the frame limiter: the steady_clock time its last wait counts as ended
extern SDL_Window* sdl_window;
extern SDL_Surface* window;  // the window's drawing surface
extern TTF_Font* font;
extern Mix_Chunk* game_over_sound;
extern Mix_Chunk* pick_up_sound;
extern Mix_Chunk* bad_pick_up_sound;
extern Mix_Music* music;
extern SDL_Surface* basket_image;
extern Rect basket_rect;  // the basket's size; each game places it
extern SDL_Surface* apple_image;
extern SDL_Surface* burger_image;

// Starts the media layer and loads every asset; on a failed step prints one line to stderr and exits with
// status 1. The entry point calls it once, first of all.
void load_resources();
// Shuts the media layer down and exits with status 0; never returns. Called wherever the player quits.
[[noreturn]] void terminate();
// Draws one line of text in TEXTCOLOR on a transparent background, its top-left corner at (x, y) rounded to
// whole pixels.
void drawText(const std::string& text, TTF_Font* font, SDL_Surface* surface, double x, double y);
// Fills window with BACKGROUNDCOLOR: every frame and screen starts with it.
void clear_window();
// Draws "Score: %s" at (SCOREX, SCOREY) and "Top Score: %s" at (SCOREX, TOPSCOREY) onto window.
void draw_scores(int score, int top_score);

}  // namespace game
