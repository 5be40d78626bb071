// The entry point, alone in its file so that the tests and tools link everything else as it is.

#include "game.h"

// On Windows SDL's header turns main into SDL_main, which SDL2main's WinMain calls.
#include <SDL_main.h>

int main(int, char**) {
    game::main_flow();
}
