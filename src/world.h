#pragma once

// Where the program meets the outside world. The program runs on the real clocks, a real sleep and a
// generator seeded afresh on every run; a test swaps in its own to run whole games in simulated time and
// to replay a game exactly. use_real_world() puts the real ones back.

#include <functional>

namespace game {

// Seconds on the system's time of day, which a change of the system time moves: the game's deadline.
extern std::function<double()> wall_clock;
// Seconds on a clock that never jumps: the frame cap.
extern std::function<double()> steady_clock;
// Blocks for the given seconds: the game-over pause.
extern std::function<void(double)> sleep_for;
// Blocks until steady_clock reads at least the given seconds, never returning before: the frame cap.
extern std::function<void(double)> sleep_until;
// A uniformly drawn whole number from lo to hi, both included: every random draw of the falling items.
extern std::function<int(int lo, int hi)> random_int;
// Restores the real clocks, sleep and a freshly seeded generator; start-up calls it unless a test set its own.
void use_real_world();

}  // namespace game
