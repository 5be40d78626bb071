#pragma once

#include "draw.h"

#include <SDL.h>

#include <memory>
#include <vector>

namespace game {

// Frees a falling item's scaled picture when the item leaves the list.
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

// One falling apple or burger.
struct FallingItem {
    Rect rect;          // position and extent, size × size
    int speed = 0;      // pixels it falls each frame
    std::unique_ptr<SDL_Surface, SurfaceDeleter> surface;  // image squeezed to size × size, made once
    SDL_Surface* image = nullptr;  // apple_image or burger_image: the only thing that tells them apart
    int size = 0;       // edge of the square in pixels; decides the points
};

// The current game's items, oldest first.
extern std::vector<FallingItem> apples;
// Frames counted since the last item was made.
extern int apple_add_counter;

// Empties the list and restarts the spawner's count: the first step of a game's set-up.
void reset_apples();
// Counts a frame and makes a new item on every ADDNEWAPPLERATE-th: frame step 2.
void advance_spawner();
// Makes one item above the top edge and appends it; only advance_spawner and tests call it.
void spawn_apple();
// Moves every item down by its speed and sideways by a random -1, 0 or 1 pixel: frame step 4.
void move_apples();
// Drops the items whose top edge is below the window: frame step 5.
void remove_fallen_apples();
// Draws every item onto window, later ones over earlier ones: drawn after the basket, before the label.
void draw_apples();
// Scores, sounds and removes every item that overlaps the basket: frame step 7, after the present.
void catch_apples();
// The points an item of this size is worth: its size rounded down to a multiple of ten.
int apple_points(int size);

}  // namespace game
