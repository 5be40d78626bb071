// Writes the screen's layout as the game is built with it, for the tests, tools and benchmark that watch
// the game from outside (read by tests/lib/layout.py and the browser test): the window's size and caption,
// the game's length and frame rate, the two colours, where each line of text stands and how high it may be,
// and where the basket's top edge is.
// Usage: layout_json OUT.json
#include "settings.h"

#include <cstdio>

namespace {

void colour(std::FILE* out, const char* name, SDL_Color c) {
    std::fprintf(out, "  \"%s\": [%d, %d, %d],\n", name, c.r, c.g, c.b);
}

void corner(std::FILE* out, const char* name, double x, double y) {
    std::fprintf(out, "  \"%s\": [%.17g, %.17g],\n", name, x, y);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace game;
    if (argc != 2) {
        std::fprintf(stderr, "usage: layout_json OUT.json\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    // The caption is plain ASCII without quotes or backslashes, so it needs no escaping.
    std::fprintf(out, "{\n  \"caption\": \"%s\",\n  \"width\": %d,\n  \"height\": %d,\n", CAPTION, WIDTH, HEIGHT);
    std::fprintf(out, "  \"game_seconds\": %.17g,\n  \"frames_per_second\": %d,\n", GAMETIME, FPS);
    std::fprintf(out, "  \"display_start_seconds\": %.17g,\n", DISPLAYSTARTSECONDS);
    colour(out, "background", BACKGROUNDCOLOR);
    colour(out, "text", TEXTCOLOR);
    corner(out, "title", TITLEX, TITLEY);
    corner(out, "prompt", PROMPTX, PROMPTY);
    corner(out, "score", SCOREX, SCOREY);
    corner(out, "top_score", SCOREX, TOPSCOREY);
    corner(out, "time", TIMEX, TIMEY);
    std::fprintf(out, "  \"line_height\": %d,\n  \"basket_top\": %d\n}\n", LINEHEIGHT, HEIGHT - BASKETRAISE);
    return std::fclose(out) == 0 ? 0 : 1;
}
