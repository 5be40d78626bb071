#pragma once

// The player's input: every key and game-controller control the game answers to, in one table, and the
// reading of SDL's events into presses and releases of what they mean. A controller's controls behave as
// keys do: a button or a stick pushed past its dead zone gives one press however long it is held, and
// one release when it lets go.

#include <SDL.h>

#include <cstddef>

namespace game {

// What a key or a control does: starts a game on the screens, steers the basket, or quits.
enum class Action { start, left, right, quit };

// The kind of control a binding is.
enum class Control {
    key,        // a key, by its key code
    button,     // a game-controller button
    axis_down,  // a game-controller axis pushed towards its negative end (a stick to the left)
    axis_up,    // a game-controller axis pushed towards its positive end (a stick to the right)
};

struct Binding {
    Action action;
    Control control;
    int code;          // the SDL_Keycode, SDL_GameControllerButton or SDL_GameControllerAxis
    const char* name;  // as the help and the manuals name it to the player
};

// Every binding, keys first, in the order the help lists them.
extern const Binding BINDINGS[];
extern const size_t BINDINGCOUNT;

// One press or release of an action.
struct Input {
    Action action;
    bool pressed;
};

// What one event means: none, one, or a few inputs (a stick thrown from one side to the other in one
// motion lets go of the first side and presses the second).
struct Inputs {
    Input at[4];
    int count = 0;
    const Input* begin() const { return at; }
    const Input* end() const { return at + count; }
};

// Starts the game-controller layer; a system without it still plays with the keyboard.
void start_controllers();
// Reads one event into the game's inputs. It also opens a controller that comes and closes one that goes,
// and follows the sticks, so every event that is taken from the queue must pass through it, dropped or not.
Inputs read_input(const SDL_Event& event);
// Blocks until an event waits in the queue; true if one does. Once the controller layer has started it
// returns now and then without one, so that a controller plugged in meanwhile is looked for even on a
// system that does not wake SDL for it.
bool wait_for_event();

}  // namespace game
