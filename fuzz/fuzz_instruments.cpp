// Timidity's instruments as the browser and Windows builds check them, then the real mixer's Timidity (the
// dummy audio driver) on whatever the check takes: the first byte says what the rest is, a configuration
// (even) beside a patch that will do, or a patch (odd) that a fixed configuration names for a tone and a
// drum. What the check takes must load, and play a tune of the lowest and highest notes and the drum for
// a few tens of milliseconds, with no crash, hang or sanitizer report.
#include "checks/checks.h"
#include "files.h"

#include <SDL_mixer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string folder;
int rate = 0;

// A tone at the lowest, middle and highest keys on channel 1 and the drum of key 35, then the end.
const Uint8 TUNE[] = {'M',  'T', 'h', 'd',  0,    0, 0, 6,    0,    0,   0, 1,    0,    96,  'M', 'T',  'r',  'k',  0,
                      0,    0,   33,  0,    0xC0, 0, 0, 0x90, 0,    100, 0, 0x90, 60,   100, 0,   0x90, 127,  100,  0,
                      0x99, 35,  100, 0x60, 0x80, 0, 0, 0,    0x80, 60,  0, 0,    0x80, 127, 0,   0,    0xFF, 0x2F, 0};

void write(const std::string& name, const Uint8* data, size_t size) {
    FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) std::abort();
}

// Opens the mixer afresh, so that Timidity reads its configuration again.
void open_mixer(const std::string& config) {
    Mix_CloseAudio();
    if (!Mix_SetTimidityCfg(config.c_str()) ||
        Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, game::AUDIOBUFFER) != 0) {
        std::abort();
    }
    Uint16 format = 0;
    int channels = 0;
    Mix_QuerySpec(&rate, &format, &channels);
}

void play() {
    Mix_Music* music = Mix_LoadMUSType_RW(SDL_RWFromConstMem(TUNE, sizeof TUNE), MUS_MID, 1);
    if (!music) std::abort();  // instruments the check takes must load
    if (Mix_PlayMusic(music, -1) != 0) std::abort();
    SDL_Delay(60);
    Mix_HaltMusic();
    Mix_FreeMusic(music);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // With no soundfont, the mixer's FluidSynth refuses the tune and Timidity takes it.
    setenv("SDL_SOUNDFONTS", "", 1);
    unsetenv("TIMIDITY_CFG");
    char name[] = "/tmp/brambit-fuzz-instruments.XXXXXX";
    if (!mkdtemp(name) || SDL_Init(SDL_INIT_AUDIO) != 0) std::abort();
    folder = name;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    // A patch the check takes, for the configurations to name.
    const test::Bytes good = test::gus_patch({test::patch_sample(test::ramp(1000), 1 | 4)});
    write("good.pat", test::bytes_of(good), good.size());
    const std::string config = "bank 0\n0 tone.pat\ndrumset 0\n35 drum.pat\n";
    write("patches.cfg", reinterpret_cast<const Uint8*>(config.data()), config.size());
    open_mixer(folder + "/patches.cfg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (size == 0) return 0;
    std::string file, why;
    if (data[0] % 2 == 0) {
        write("timidity.cfg", data + 1, size - 1);
        const std::string config = folder + "/timidity.cfg";
        if (!game::check_instruments(config.c_str(), rate, file, why)) return 0;
        open_mixer(config);
        play();
        open_mixer(folder + "/patches.cfg");
        return 0;
    }
    const game::NamedPatch tone{"tone.pat", 2, 0, 0, false}, drum{"drum.pat", 4, 35, 35, true};
    if (game::check_patch(data + 1, size - 1, tone, rate) || game::check_patch(data + 1, size - 1, drum, rate))
        return 0;
    write("tone.pat", data + 1, size - 1);
    write("drum.pat", data + 1, size - 1);
    play();
    return 0;
}
