// A game controller for the real program, for tests only: preloaded into it (LD_PRELOAD), this plugs SDL
// virtual pads in and out and works their controls as the commands on a FIFO say, one a line:
//   plug             plugs a pad in, once the program has started SDL's controllers, and waits until the
//                    program has opened it
//   button B 0|1     lets go of or presses button B (an SDL_GameControllerButton) of the newest pad
//   stick V          puts the newest pad's left stick at V, from -32768 (left) to 32767 (right)
//   unplug           unplugs the newest pad
// Each command is answered with "ok" or "error ..." on a second FIFO once it is done. The FIFOs are named
// by BRAMBIT_TEST_PAD_COMMANDS and BRAMBIT_TEST_PAD_ANSWERS; without them the library does nothing.
#include "../lib/virtual_pad.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The joysticks this library holds open to work them, newest last.
std::vector<SDL_Joystick*> pads;

bool wait_for(bool (*ready)(), double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string plug() {
    if (!wait_for([] { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0; }, 30)) return "error no controllers";
    SDL_Joystick* joystick = test::plug_virtual_pad("virtual test pad");
    if (!joystick) return std::string("error ") + SDL_GetError();
    pads.push_back(joystick);
    static SDL_JoystickID id;
    id = SDL_JoystickInstanceID(joystick);
    if (!wait_for([] { return SDL_GameControllerFromInstanceID(id) != nullptr; }, 30)) {
        return "error the program did not open the pad";
    }
    return "ok";
}

std::string unplug() {
    if (pads.empty()) return "error no pad";
    const SDL_JoystickID id = SDL_JoystickInstanceID(pads.back());
    SDL_JoystickClose(pads.back());
    pads.pop_back();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return SDL_JoystickDetachVirtual(i) == 0 ? "ok" : "error detach";
    }
    return "error the pad is gone";
}

std::string run(const std::string& line) {
    int button = 0;
    int value = 0;
    if (line == "plug") return plug();
    if (line == "unplug") return unplug();
    if (pads.empty()) return "error no pad";
    if (std::sscanf(line.c_str(), "button %d %d", &button, &value) == 2) {
        return SDL_JoystickSetVirtualButton(pads.back(), button, Uint8(value)) == 0 ? "ok" : "error button";
    }
    if (std::sscanf(line.c_str(), "stick %d", &value) == 1) {
        return SDL_JoystickSetVirtualAxis(pads.back(), SDL_CONTROLLER_AXIS_LEFTX, Sint16(value)) == 0 ? "ok"
                                                                                                        : "error stick";
    }
    return "error unknown command " + line;
}

void serve(std::string commands, std::string answers) {
    std::FILE* in = std::fopen(commands.c_str(), "r");
    std::FILE* out = std::fopen(answers.c_str(), "w");
    if (!in || !out) return;
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        std::string command(line);
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
        std::fprintf(out, "%s\n", run(command).c_str());
        std::fflush(out);
    }
}

const bool started = [] {
    const char* commands = std::getenv("BRAMBIT_TEST_PAD_COMMANDS");
    const char* answers = std::getenv("BRAMBIT_TEST_PAD_ANSWERS");
    if (commands && answers) std::thread(serve, std::string(commands), std::string(answers)).detach();
    return true;
}();

}  // namespace
