// What only Linux does: the frame cap's sleep on the monotonic clock with the kernel's timer slack taken
// away, the libraries that SDL loads on its way to a display and a sound device, and the synthesizer's
// thread pool. The process control it shares with other POSIX systems is in posix_process.cpp.

#include "platform.h"
#include "sleep_steps.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace game {

namespace {

// The libraries SDL tries on its way to a display and a sound device print their own complaints when there
// is none (Wayland's without a runtime folder, ALSA's without a sound card), over the game's one line. Each
// has a call that takes its messages elsewhere. SDL links them, the game does not, so the call is looked up
// at run time; a library SDL was built without is simply not there.
using WaylandHandler = void (*)(const char*, va_list);
using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void ignore_wayland_message(const char*, va_list) {}
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

template <typename Setter, typename Handler>
void hand_messages_to(Handler handler, const char* library, const char* setter) {
    if (void* loaded = SDL_LoadObject(library)) {
        if (void* set = SDL_LoadFunction(loaded, setter)) reinterpret_cast<Setter>(set)(handler);
        SDL_UnloadObject(loaded);
    }
}

// SDL 2.26 wakes its own event wait by sending the window an event over a second X connection. One sent
// as Esc wakes the start or game-over screen can reach the server after the quit has destroyed the window,
// and the refusal, read when SDL closes that connection, would end the process through Xlib's handler with
// status 1. That one refusal is forgiven; every other error still goes to the handler that was there. Set
// before SDL opens its display, so that SDL keeps it as the handler it puts back, and the library stays
// loaded so that SDL opens the same one.
XErrorHandler earlier_x_handler = nullptr;

int forgive_late_wakeup(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return earlier_x_handler ? earlier_x_handler(display, error) : 0;
}

// A display that goes away in the middle (its server ended, its tunnel closed) leaves nothing to play on.
// Xlib's handler would print its own words; this one says it in the game's, and may not return, since Xlib
// ends the process when it does.
int display_closed(Display*) {
    static const char line[] = "brambit: video: the display closed\n";
    (void)!write(STDERR_FILENO, line, sizeof line - 1);
    std::_Exit(EXIT_FAILURE);
}

void forgive_late_wakeups() {
    static void* const xlib = SDL_LoadObject("libX11.so.6");
    if (!xlib || earlier_x_handler) return;
    using Setter = XErrorHandler (*)(XErrorHandler);
    if (void* set = SDL_LoadFunction(xlib, "XSetErrorHandler")) {
        earlier_x_handler = reinterpret_cast<Setter>(set)(forgive_late_wakeup);
    }
    using IOSetter = XIOErrorHandler (*)(XIOErrorHandler);
    if (void* set = SDL_LoadFunction(xlib, "XSetIOErrorHandler")) reinterpret_cast<IOSetter>(set)(display_closed);
}

// libpulse logs through a target that it parses from a name ("null", "stderr") and copies when it is set.
void send_pulse_messages_to(const char* target_name) {
    using Parse = void* (*)(const char*);
    using Use = void (*)(void*);
    if (void* loaded = SDL_LoadObject("libpulse.so.0")) {
        auto parse = reinterpret_cast<Parse>(SDL_LoadFunction(loaded, "pa_log_parse_target"));
        auto set = reinterpret_cast<Use>(SDL_LoadFunction(loaded, "pa_log_set_target"));
        auto release = reinterpret_cast<Use>(SDL_LoadFunction(loaded, "pa_log_target_free"));
        if (parse && set && release) {
            if (void* target = parse(target_name)) {
                set(target);
                release(target);
            }
        }
        SDL_UnloadObject(loaded);
    }
}

timespec rounded_up(double seconds) {
    timespec at{};
    at.tv_sec = time_t(seconds);
    at.tv_nsec = long(std::ceil((seconds - double(at.tv_sec)) * 1e9));
    if (at.tv_nsec >= 1'000'000'000L) at = {at.tv_sec + 1, 0};
    return at;
}

}  // namespace

// Sleeps to an absolute time on the monotonic clock, the clock real_steady_clock reads, so that the time
// between a caller's reading of the clock and its sleep takes nothing off the wait.
void real_sleep_until(double deadline) {
    // The kernel may otherwise let a sleeping thread's timer run up to 50 microseconds late, to group
    // wake-ups; this thread's sleeps keep to their time instead.
    static const bool slack_set = prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL) == 0;
    (void)slack_set;
    sleep_in_steps(deadline, [deadline](double, double left) {
        // Rounded up, so the sleep never ends short of the deadline.
        const timespec at = rounded_up(deadline);
        const int failed = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        // A system that refuses the absolute sleep (a sandbox's filter, an emulator) still has the relative
        // one, which at worst wakes a little late; waiting on the clock instead would take a whole core.
        if (failed != 0 && failed != EINTR) {
            std::this_thread::sleep_for(std::chrono::duration<double>(left));
        }
    });
}

void quiet_display_libraries() {
    // Without a runtime folder no Wayland compositor can be reached, and Wayland's one complaint says only that.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        hand_messages_to<void (*)(WaylandHandler)>(ignore_wayland_message, "libwayland-client.so.0",
                                                   "wl_log_set_handler_client");
    }
    forgive_late_wakeups();
}

std::string display_to_wait_for() {
    // SDL tries X first, then Wayland, whose library falls back on the name wayland-0.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* name = std::getenv(variable);
        if (name && *name) return name;
    }
    return "wayland-0";
}

void quiet_sound_libraries(bool quiet) {
    hand_messages_to<int (*)(AlsaHandler)>(quiet ? ignore_alsa_message : AlsaHandler(nullptr), "libasound.so.2",
                                           "snd_lib_error_set_handler");
    send_pulse_messages_to(quiet ? "null" : "stderr");
}

void limit_worker_threads() {
#ifdef _OPENMP
    // The synthesizer loads the soundfont on an OpenMP pool, one thread a core by default, which the game
    // never uses again and which spins on a busy machine after the load; the main thread does it alone.
    omp_set_num_threads(1);
#endif
}

}  // namespace game
