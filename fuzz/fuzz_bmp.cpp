// The BMP check, then SDL's decoder on whatever it takes, as the game hands it over: no crash, and never more than the stated size.
#include "checks/checks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    using game::PictureFormat;
    if (game::check_picture(PictureFormat::bmp, data, size) != nullptr) return 0;
    SDL_Surface* picture = game::decode_picture(PictureFormat::bmp, game::prepare_picture(PictureFormat::bmp, data, size));
    if (picture && long(picture->w) * picture->h > game::PICTUREMAXPIXELS) std::abort();
    SDL_FreeSurface(picture);
    return 0;
}
