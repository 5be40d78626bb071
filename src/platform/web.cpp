// The browser: a page has one thread, which the frame cap's sleep hands back to it; the libraries the
// desktop quiets and the thread pool it limits are not in a page at all.

#include "platform.h"

#include <emscripten.h>

namespace game {

namespace {

// How long before its deadline a sleep in a page stops handing the thread back and watches the clock instead.
constexpr double WEBSPINTIME = 0.0003;  // seconds

}  // namespace

void real_sleep_until(double deadline) {
    // A thread sleep would block the browser's one thread. This hands it back until a little before the
    // deadline, since the browser's timers keep only whole milliseconds, and the loop below waits out the rest.
    const double left = deadline - real_steady_clock() - WEBSPINTIME;
    if (left > 0) emscripten_sleep(unsigned(left * 1000));
    while (real_steady_clock() < deadline) {
    }
}

// A page's memory grows as it needs, and its files are in memory.
std::string claim_resources(size_t, size_t) {
    return "";
}

// A page gets no signals, and its one thread runs the work itself; nothing in it can hang a shutdown.
void take_over_stop_signals() {}

void quit_on_stop_signals(bool) {}

void say_on_stop_signal(const std::string&) {}

bool finishes_within(double, const std::function<void()>& work) {
    work();
    return true;
}

void end_process_within(double, int) {}

void hold_audio_thread(double) {}

// The libraries' listeners and the sound's callbacks would run on in the page after the program.
bool system_releases_on_exit() {
    return false;
}

// The canvas is there at once.
std::string display_to_wait_for() {
    return "";
}

void quiet_display_libraries() {}

void quiet_sound_libraries(bool) {}

void limit_worker_threads() {}

}  // namespace game
