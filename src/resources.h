#pragma once

// Start-up and shutdown: everything the game loads once and holds for the whole run.

#include "draw.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

namespace game {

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

}  // namespace game
