// Linked into every unit test program: they draw into and play through SDL's dummy drivers, whatever
// the machine has, unless the environment already names other drivers.
#include <SDL_stdinc.h>

namespace {

const bool headless = [] {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 0);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

}  // namespace
