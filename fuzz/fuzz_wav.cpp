// The WAV check, then the mixer's decoder on whatever it takes, as the game hands it over (the RIFF size
// fitted to the file) and as strict about cut files as the game is. The decoder must then never find a
// chunk cut short, and never hold a sound longer than the check allows.
#include "checks/checks.h"

#include <SDL_mixer.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
int rate = 0;
int bytes_per_frame = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Uint16 format = 0;
    int channels = 0;
    if (SDL_Init(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, game::AUDIOBUFFER) != 0 ||
        Mix_QuerySpec(&rate, &format, &channels) != 1) {
        std::abort();
    }
    bytes_per_frame = channels * SDL_AUDIO_BITSIZE(format) / 8;
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (game::check_wav(data, size) != nullptr) return 0;
    std::vector<Uint8> file(data, data + size);
    const size_t handed = game::fit_riff_size(file.data(), file.size());
    Mix_Chunk* sound = Mix_LoadWAV_RW(SDL_RWFromConstMem(file.data(), int(handed)), 1);
    if (!sound) {
        const char* why = Mix_GetError();
        if (std::strstr(why, "Unexpected end") || std::strstr(why, "truncates")) std::abort();
        return 0;
    }
    // A little over the limit, for the resampler's rounding.
    if (double(sound->alen) / bytes_per_frame / rate > game::SOUNDMAXSECONDS + 0.1) std::abort();
    Mix_FreeChunk(sound);
    return 0;
}
