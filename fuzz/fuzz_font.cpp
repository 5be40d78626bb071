// The font as the game opens it: FreeType on whatever bytes, then the glyph checks and one line of every
// character drawn, as start-up does. No crash and no memory blow-up, whatever the file.
#include "filecheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (TTF_Init() != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    TTF_Font* font = TTF_OpenFontRW(SDL_RWFromConstMem(data, int(size)), 1, game::FONTSIZE);
    if (!font) return 0;
    const std::string drawn = game::characters_drawn();
    if (game::missing_glyphs(font, drawn).empty() && game::text_size_fits(font, drawn)) {
        game::check_font_drawing(font);
        SDL_FreeSurface(TTF_RenderText_Blended(font, drawn.c_str(), game::TEXTCOLOR));
    }
    TTF_CloseFont(font);
    return 0;
}
