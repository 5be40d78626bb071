// Whatever the tune check takes goes to the real mixer and its synthesizers (the dummy audio driver),
// repeated without end for a few hundred milliseconds: FluidSynth with the game's soundfont, after both
// checks of the desktop build, and SDL_mixer's Timidity with Debian's freepats patches, after the structure
// check alone with Timidity's rules, as the browser and Windows builds check and play it. Stopping the music
// takes the audio lock, so an audio thread that spins while it holds the lock hangs here, and libFuzzer's
// -timeout reports the input. FluidSynth's warnings that it dropped voices or voice changes count as a flood
// of stderr.
#include "checks/checks.h"

#include <SDL_mixer.h>
#include <fluidsynth.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The whole freepats set, of which the browser and Windows builds ship the instruments the tune plays.
constexpr const char* TIMIDITYCFG = BRAMBIT_FREEPATS_CFG;

std::atomic<int> dropped{0};
std::string loaded_with;

void count_drops(int, const char* message, void*) {
    if (std::strstr(message, "Ringbuffer full") || std::strstr(message, "Failed to allocate")) ++dropped;
}

// The mixer names the synthesizer that took the music, with its debugging hint on.
void note_synthesizer(void*, int, SDL_LogPriority, const char* message) {
    const char* prefix = "Loaded music with ";
    if (std::strncmp(message, prefix, std::strlen(prefix)) == 0) loaded_with = message + std::strlen(prefix);
}

void play(const Uint8* data, size_t size, const char* soundfonts, const char* synthesizer) {
    Mix_SetSoundFonts(soundfonts);
    loaded_with.clear();
    Mix_Music* music = Mix_LoadMUSType_RW(SDL_RWFromConstMem(data, int(size)), MUS_MID, 1);
    if (!music) std::abort();  // a tune the checks take must load
    if (loaded_with.rfind(synthesizer, 0) != 0) std::abort();
    dropped = 0;
    if (Mix_PlayMusic(music, -1) != 0) std::abort();
    SDL_Delay(300);
    const Uint32 before = SDL_GetTicks();
    Mix_HaltMusic();
    Mix_FreeMusic(music);
    if (SDL_GetTicks() - before > 1000) std::abort();  // the audio thread held its lock for a second
    if (dropped > 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // With no soundfont set, the mixer finds none here, its FluidSynth refuses the music and Timidity takes it.
    setenv("SDL_SOUNDFONTS", "", 1);
    unsetenv("SDL_FORCE_SOUNDFONTS");
    SDL_SetHint("SDL_MIXER_DEBUG_MUSIC_INTERFACES", "1");
    SDL_LogSetOutputFunction(note_synthesizer, nullptr);
    if (!Mix_SetTimidityCfg(TIMIDITYCFG) || SDL_Init(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, game::AUDIOBUFFER) != 0) {
        std::abort();
    }
    // The mixer opens the same libfluidsynth, so its synthesizer reports here.
    fluid_set_log_function(FLUID_WARN, count_drops, nullptr);
    fluid_set_log_function(FLUID_ERR, count_drops, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (game::check_midi(data, size, game::Synthesizer::timidity) == nullptr) play(data, size, nullptr, "TIMIDITY");
    Mix_SetSoundFonts(game::SOUNDFONTFILE);
    if (game::check_midi(data, size, game::Synthesizer::fluidsynth) == nullptr &&
        game::check_tune_with_synthesizer(data, size, true) == nullptr) {
        play(data, size, game::SOUNDFONTFILE, "FLUIDSYNTH");
    }
    return 0;
}
