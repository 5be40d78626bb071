// The PNG check, then the decoder on whatever it takes, as the game hands it over (only the chunks the
// decoder uses, and a grey picture with a transparent grey without that chunk): the check reads the file
// as the decoder does, so the decoder draws every picture the check takes, and none larger than the limits.
#include "checks/checks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    using game::PictureFormat;
    if (game::check_picture(PictureFormat::png, data, size) != nullptr) return 0;
    const game::PreparedPicture handed = game::prepare_picture(PictureFormat::png, data, size);
    if (game::check_picture(PictureFormat::png, handed.bytes.data(), handed.bytes.size()) != nullptr) std::abort();
    SDL_Surface* picture = game::decode_picture(PictureFormat::png, handed);
    if (!picture) std::abort();
    if (long(picture->w) * picture->h > game::PICTUREMAXPIXELS) std::abort();
    SDL_FreeSurface(picture);
    return 0;
}
