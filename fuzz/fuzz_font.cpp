// The font as the game opens it: FreeType on whatever bytes, then the glyph checks and one line of every
// character drawn, as start-up does. No crash and no memory blow-up, whatever the file.
#include "checks/checks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (TTF_Init() != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    TTF_Font* font = TTF_OpenFontRW(SDL_RWFromConstMem(data, int(size)), 1, game::FONTSIZE);
    if (!font) return 0;
    game::check_font(font);
    TTF_CloseFont(font);
    return 0;
}
