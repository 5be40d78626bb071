// Writes the characters the game draws into a file, so that the browser build's copy of the font keeps
// exactly those. Usage: characters_drawn OUT.txt
#include "checks/checks.h"

#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* out = argc == 2 ? std::fopen(argv[1], "wb") : nullptr;
    if (!out) {
        std::fprintf(stderr, "usage: characters_drawn OUT.txt\n");
        return 2;
    }
    const std::string drawn = game::characters_drawn();
    const bool written = std::fwrite(drawn.data(), 1, drawn.size(), out) == drawn.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
