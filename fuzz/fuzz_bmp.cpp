// The BMP check, then SDL's decoder on whatever it takes: no crash, and never more than the stated size.
#include "filecheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (game::check_bmp(data, size) != nullptr) return 0;
    SDL_Surface* picture = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, int(size)), 1);
    if (picture && long(picture->w) * picture->h > game::PICTUREMAXPIXELS) std::abort();
    SDL_FreeSurface(picture);
    return 0;
}
