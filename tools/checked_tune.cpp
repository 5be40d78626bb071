// Lets the tune check play the shipped tune with the game's soundfont when the game is built, and writes
// what it took as a header (the CheckedTune CHECKEDTUNE), so that start-up need not play the same files again.
// A tune the check refuses, or a soundfont that is not there, leaves CHECKEDTUNE empty: start-up plays it.
// Usage: checked_tune TUNE.mid OUT.h
#include "checks/checks.h"

#include <SDL_mixer.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: checked_tune TUNE.mid OUT.h\n");
        return 2;
    }
    std::vector<Uint8> tune;
    std::string why;
    if (!game::read_asset_file(argv[1], tune, why)) {
        std::fprintf(stderr, "checked_tune: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    // The game's soundfont alone, whatever the environment of the build names.
    unsetenv("SDL_FORCE_SOUNDFONTS");
    game::CheckedTune checked = {};
    std::string version;
    SDL_RWops* soundfont = SDL_RWFromFile(game::SOUNDFONTFILE, "rb");
    if (soundfont && game::is_soundfont(game::SOUNDFONTFILE) && game::check_midi(tune.data(), tune.size()) == nullptr) {
        std::vector<Uint8> bytes(size_t(SDL_RWsize(soundfont)));
        const bool read = SDL_RWread(soundfont, bytes.data(), 1, bytes.size()) == bytes.size();
        Mix_SetSoundFonts(game::SOUNDFONTFILE);
        if (read && game::check_tune_with_synthesizer(tune.data(), tune.size(), true) == nullptr) {
            version = game::synthesizer_version();
            checked = {true, game::file_digest(tune.data(), tune.size()), game::file_digest(bytes.data(), bytes.size()), ""};
        }
    }
    if (soundfont) SDL_RWclose(soundfont);
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "checked_tune: cannot write %s\n", argv[2]);
        return 1;
    }
    const auto bytes = [](const game::Digest& digest) {
        std::string text;
        char byte[8];
        for (Uint8 b : digest) {
            std::snprintf(byte, sizeof byte, "0x%02x,", unsigned(b));
            text += byte;
        }
        return text;
    };
    std::fprintf(out,
                 "#pragma once\n// Written by the build (tools/checked_tune.cpp): the shipped tune as the tune check took it.\n"
                 "#include \"checks/checks.h\"\nnamespace game {\n"
                 "constexpr CheckedTune CHECKEDTUNE = {%s, {{%s}}, {{%s}}, \"%s\"};\n}\n",
                 checked.taken ? "true" : "false", bytes(checked.tune).c_str(), bytes(checked.soundfont).c_str(),
                 version.c_str());
    return std::fclose(out) == 0 ? 0 : 1;
}
