// The PNG check, then the decoder on whatever it takes, as the game hands it over (only the chunks the
// decoder uses, and a grey picture with a transparent grey without that chunk): the check reads the file
// as the decoder does, so the decoder draws every picture the check takes, and none larger than the limits.
#include "filecheck.h"

#include <SDL_image.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (game::check_png(data, size) != nullptr) return 0;
    const std::vector<Uint8> used = game::png_without_unused_chunks(data, size);
    if (game::check_png(used.data(), used.size()) != nullptr) std::abort();
    int key = -1;
    const std::vector<Uint8> plain = game::png_grey_without_transparency(used.data(), used.size(), key);
    if (key >= 0 && game::check_png(plain.data(), plain.size()) != nullptr) std::abort();
    const std::vector<Uint8>& handed = key >= 0 ? plain : used;
    SDL_RWops* source = SDL_RWFromConstMem(handed.data(), int(handed.size()));
    SDL_Surface* picture = IMG_LoadPNG_RW(source);
    SDL_RWclose(source);
    if (!picture) std::abort();
    if (long(picture->w) * picture->h > game::PICTUREMAXPIXELS) std::abort();
    SDL_FreeSurface(picture);
    return 0;
}
