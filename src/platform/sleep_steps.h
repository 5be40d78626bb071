#pragma once

// The loop around a desktop's sleep to a deadline, shared by the ports whose sleeps may wake a hair early.

#include "platform.h"

namespace game {

// The most a wake-up may fall short of its deadline by the rounding between seconds as a double and the
// clock's own units; only so little is waited out by watching the clock.
constexpr double ROUNDINGWAIT = 1e-6;  // seconds

// Calls sleep(now, left) with real_steady_clock's reading and the seconds left until deadline, again while
// it wakes short, and watches the clock alone for the last ROUNDINGWAIT; returns once deadline has passed.
template <typename Sleep>
void sleep_in_steps(double deadline, Sleep sleep) {
    for (;;) {
        const double now = real_steady_clock();
        const double left = deadline - now;
        if (left <= 0) return;
        if (left < ROUNDINGWAIT) continue;
        sleep(now, left);
    }
}

}  // namespace game
