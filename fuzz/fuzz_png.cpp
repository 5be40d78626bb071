// The PNG check, then the decoder on whatever it takes, as the game hands it over (a grey picture with a
// transparent grey without that chunk): no crash, and never more than the stated size.
#include "filecheck.h"

#include <SDL_image.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (game::check_png(data, size) != nullptr) return 0;
    int key = -1;
    const std::vector<Uint8> plain = game::png_grey_without_transparency(data, size, key);
    if (key >= 0 && game::check_png(plain.data(), plain.size()) != nullptr) std::abort();
    SDL_RWops* source = key >= 0 ? SDL_RWFromConstMem(plain.data(), int(plain.size())) : SDL_RWFromConstMem(data, int(size));
    SDL_Surface* picture = IMG_LoadPNG_RW(source);
    SDL_RWclose(source);
    if (picture && long(picture->w) * picture->h > game::PICTUREMAXPIXELS) std::abort();
    SDL_FreeSurface(picture);
    return 0;
}
