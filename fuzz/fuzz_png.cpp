// The PNG check, then the decoder on whatever it takes: no crash, and never more than the stated size.
#include "filecheck.h"

#include <SDL_image.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (game::check_png(data, size) != nullptr) return 0;
    SDL_Surface* picture = IMG_LoadPNG_RW(SDL_RWFromConstMem(data, int(size)));
    if (picture && long(picture->w) * picture->h > game::PICTUREMAXPIXELS) std::abort();
    SDL_FreeSurface(picture);
    return 0;
}
