// Draws the desktop game's start screen with SDL's dummy drivers and saves it as a binary PPM picture, so
// that the browser test can compare the page's canvas with what the desktop build shows, pixel for pixel.
// Usage: start_screen_ppm OUT.ppm, run in the assets folder.
#include "draw.h"
#include "game.h"
#include "resources.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: start_screen_ppm OUT.ppm\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    game::load_resources();
    game::clear_window();
    game::draw_title_and_prompt();

    SDL_Surface* screen = SDL_ConvertSurfaceFormat(game::window, SDL_PIXELFORMAT_RGB24, 0);
    std::FILE* out = screen ? std::fopen(argv[1], "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "start_screen_ppm: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", screen->w, screen->h);
    for (int y = 0; y < screen->h; ++y) {
        std::fwrite(static_cast<const Uint8*>(screen->pixels) + y * screen->pitch, 3, size_t(screen->w), out);
    }
    const bool written = std::fclose(out) == 0;
    SDL_FreeSurface(screen);
    return written ? 0 : 1;
}
