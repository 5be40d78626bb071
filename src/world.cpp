// The real outside world behind the seam in world.h, taken from the platform layer.

#include "world.h"

#include "platform.h"

#include <random>

namespace game {

std::function<double()> wall_clock;
std::function<double()> steady_clock;
std::function<void(double)> sleep_for;
std::function<void(double)> sleep_until;
std::function<int(int, int)> random_int;

namespace {

void real_sleep_for(double seconds) {
    real_sleep_until(real_steady_clock() + seconds);
}

}  // namespace

void use_real_world() {
    static std::mt19937 generator{random_seed()};
    wall_clock = real_wall_clock;
    steady_clock = real_steady_clock;
    sleep_for = real_sleep_for;
    sleep_until = real_sleep_until;
    random_int = [](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(generator); };
}

}  // namespace game
