// Whatever both tune checks take goes to the real mixer and synthesizer (the dummy audio driver, a real
// soundfont), repeated without end for a few hundred milliseconds. Stopping it takes the audio lock, so an
// audio thread that spins while it holds the lock hangs here, and libFuzzer's -timeout reports the input.
// The synthesizer's warnings that it dropped voices or voice changes count as a flood of stderr.
#include "filecheck.h"

#include <SDL_mixer.h>
#include <fluidsynth.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> dropped{0};

void count_drops(int, const char* message, void*) {
    if (std::strstr(message, "Ringbuffer full") || std::strstr(message, "Failed to allocate")) ++dropped;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        std::abort();
    }
    // The mixer opens the same libfluidsynth, so its synthesizer reports here.
    fluid_set_log_function(FLUID_WARN, count_drops, nullptr);
    fluid_set_log_function(FLUID_ERR, count_drops, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (game::check_midi(data, size) != nullptr || game::check_tune_with_synthesizer(data, size, game::SOUNDFONTFILE) != nullptr) {
        return 0;
    }
    Mix_Music* music = Mix_LoadMUSType_RW(SDL_RWFromConstMem(data, int(size)), MUS_MID, 1);
    if (!music) std::abort();  // a tune the checks take must load
    dropped = 0;
    if (Mix_PlayMusic(music, -1) != 0) std::abort();
    SDL_Delay(300);
    const Uint32 before = SDL_GetTicks();
    Mix_HaltMusic();
    Mix_FreeMusic(music);
    if (SDL_GetTicks() - before > 1000) std::abort();  // the audio thread held its lock for a second
    if (dropped > 0) std::abort();
    return 0;
}
