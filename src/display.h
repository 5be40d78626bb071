#pragma once

// The window on the player's screen. The game always draws on its WIDTH × HEIGHT `window` surface; where
// the screen cannot show that much, the window is smaller and each presented frame is scaled down to it.

#include "draw.h"

#include <string>

namespace game {

// The sides of the frame the system draws around a window's picture, in pixels.
struct Frame {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// Where the window's picture goes in a display's usable area (what panels and the taskbar leave), with the
// frame around it, at the desktop's scale (1 for 100 %): WIDTH × HEIGHT times the scale if that fits with
// the frame, else the largest 3:4 size that does; centred in the area, frame included.
Rect fit_window(const Rect& usable, const Frame& frame, double scale);

// Opens the window fitted to the display it opens on and makes `window` its WIDTH × HEIGHT drawing
// surface; on failure returns why, else "".
std::string open_window();
// Puts `window`'s picture on the screen, scaled down smoothly where the window is smaller.
void present_window();
// Releases the window and what presenting it needs.
void close_window();

}  // namespace game
