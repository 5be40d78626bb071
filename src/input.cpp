#include "input.h"

#include "platform.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace game {

const Binding BINDINGS[] = {
    {Action::start, Control::key, SDLK_p, "p"},
    {Action::start, Control::key, SDLK_SPACE, "Space"},
    {Action::left, Control::key, SDLK_LEFT, "Left arrow"},
    {Action::left, Control::key, SDLK_a, "A"},
    {Action::right, Control::key, SDLK_RIGHT, "Right arrow"},
    {Action::right, Control::key, SDLK_d, "D"},
    {Action::quit, Control::key, SDLK_ESCAPE, "Esc"},
    // SDL names a controller's buttons by where they sit, as on an Xbox pad; the names in brackets are
    // the same buttons on other pads.
    {Action::start, Control::button, SDL_CONTROLLER_BUTTON_A, "A (Cross)"},
    {Action::start, Control::button, SDL_CONTROLLER_BUTTON_START, "Start (Menu, Options)"},
    {Action::left, Control::button, SDL_CONTROLLER_BUTTON_DPAD_LEFT, "D-pad left"},
    {Action::left, Control::axis_down, SDL_CONTROLLER_AXIS_LEFTX, "left stick"},
    {Action::right, Control::button, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "D-pad right"},
    {Action::right, Control::axis_up, SDL_CONTROLLER_AXIS_LEFTX, "left stick"},
    {Action::quit, Control::button, SDL_CONTROLLER_BUTTON_BACK, "Back (View, Select, Share)"},
};
const size_t BINDINGCOUNT = sizeof BINDINGS / sizeof BINDINGS[0];

namespace {

// A stick counts as pushed beyond a quarter of its travel, and as let go again only once it is back
// within a fifth: a stick held near the edge of its dead zone trembles across it without stuttering.
constexpr int STICKPRESS = SDL_JOYSTICK_AXIS_MAX / 4;
constexpr int STICKRELEASE = SDL_JOYSTICK_AXIS_MAX / 5;

// An open controller and the side each of its axes is pushed to: -1, 0 or 1.
struct Pad {
    SDL_JoystickID id;
    SDL_GameController* controller;
    int side[SDL_CONTROLLER_AXIS_MAX];
};

// Whether SDL's game-controller layer started; without it nothing new can be plugged in to look for.
bool controllers = false;
std::vector<Pad> pads;

Pad* pad_of(SDL_JoystickID id) {
    for (Pad& pad : pads) {
        if (pad.id == id) return &pad;
    }
    return nullptr;
}

void add(Inputs& inputs, Control control, int code, bool pressed) {
    for (const Binding& binding : BINDINGS) {
        if (binding.control == control && binding.code == code && inputs.count < int(std::size(inputs.at))) {
            inputs.at[inputs.count++] = {binding.action, pressed};
            return;
        }
    }
}

Control axis_control(int side) {
    return side < 0 ? Control::axis_down : Control::axis_up;
}

// The stick's new side: it crosses into one beyond STICKPRESS and leaves it within STICKRELEASE, or at
// once when it is pushed the other way.
int side_of(int value, int side) {
    if (value >= STICKPRESS) return 1;
    if (value <= -STICKPRESS) return -1;
    if (std::abs(value) < STICKRELEASE || side * value < 0) return 0;
    return side;
}

void move_axis(Inputs& inputs, Pad& pad, int axis, int value) {
    const int before = pad.side[axis];
    const int after = side_of(value, before);
    if (after == before) return;
    pad.side[axis] = after;
    if (before != 0) add(inputs, axis_control(before), axis, false);
    if (after != 0) add(inputs, axis_control(after), axis, true);
}

void open_pad(int device_index) {
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // SDL announces the controllers it finds at start-up, which may already be open by then.
    if (pad_of(id)) {
        SDL_GameControllerClose(controller);
        return;
    }
    pads.push_back({id, controller, {}});
}

void close_pad(Inputs& inputs, SDL_JoystickID id) {
    Pad* pad = pad_of(id);
    if (!pad) return;
    // SDL lets go of everything a controller held before it goes; should a stick still be pushed, it is
    // let go here.
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) move_axis(inputs, *pad, axis, 0);
    SDL_GameControllerClose(pad->controller);
    pads.erase(pads.begin() + (pad - pads.data()));
}

}  // namespace

void start_controllers() {
    // A benchmark build can leave the layer out, to measure what it costs a game without a controller.
#ifndef BRAMBIT_NO_CONTROLLERS
    controllers = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
#endif
}

Inputs read_input(const SDL_Event& event) {
    Inputs inputs;
    switch (event.type) {
    case SDL_KEYDOWN:
        // The keyboard's auto-repeat is no new press.
        if (!event.key.repeat) add(inputs, Control::key, event.key.keysym.sym, true);
        break;
    case SDL_KEYUP:
        add(inputs, Control::key, event.key.keysym.sym, false);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        add(inputs, Control::button, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN);
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (Pad* pad = pad_of(event.caxis.which)) {
            if (event.caxis.axis < SDL_CONTROLLER_AXIS_MAX) move_axis(inputs, *pad, event.caxis.axis, event.caxis.value);
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
        open_pad(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        close_pad(inputs, event.cdevice.which);
        break;
    default:
        break;
    }
    return inputs;
}

bool wait_for_event() {
    return wait_for_events(controllers ? CONTROLLERCHECKMS : -1);
}

}  // namespace game
