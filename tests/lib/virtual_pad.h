// A game controller as SDL sees one plugged in, for the tests that play with one.
#pragma once

#include <SDL.h>

namespace test {

// Plugs in a virtual pad that SDL maps itself, button for button and axis for axis, and opens it so that its
// controls can be worked; null where SDL refuses (SDL_GetError says why).
inline SDL_Joystick* plug_virtual_pad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    return index >= 0 ? SDL_JoystickOpen(index) : nullptr;
}

}  // namespace test
