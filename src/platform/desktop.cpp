// What the desktops share beyond their threads: SDL's own event wait, which wakes when an event comes, and
// no one to tell what the screen shows, since assistive technology reads nothing inside an SDL window.

#include "platform.h"

#include <SDL.h>

namespace game {

// SDL on a desktop looks for new devices only when it is woken, and wakes itself for that only every 3 s.
const int CONTROLLERCHECKMS = 250;

bool wait_for_events(int timeout_ms) {
    return SDL_WaitEventTimeout(nullptr, timeout_ms) == 1;
}

// A desktop window may lose what it showed when it is covered, and SDL puts the whole surface up fast.
bool present_changes(SDL_Surface*, const std::vector<SDL_Rect>&) {
    return false;
}

void announce(const std::string&) {}

}  // namespace game
