// The WAV check, then the mixer's decoder on whatever it takes, as strict about cut files as the game is.
#include "filecheck.h"

#include <SDL_mixer.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        std::abort();
    }
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (game::check_wav(data, size) != nullptr) return 0;
    Mix_Chunk* sound = Mix_LoadWAV_RW(SDL_RWFromConstMem(data, int(size)), 1);
    if (sound) Mix_FreeChunk(sound);
    return 0;
}
