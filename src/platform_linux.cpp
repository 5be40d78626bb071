// The Linux desktop: the frame cap's sleep on the monotonic clock, the stop signals, the libraries that SDL
// loads on its way to a display and a sound device, and the synthesizer's thread pool.

#include "platform.h"
#include "settings.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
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

// The most a wake-up may fall short of its deadline by the rounding between seconds as a double and the
// clock's whole nanoseconds; only so little is waited out by watching the clock.
constexpr double ROUNDINGWAIT = 1e-6;  // seconds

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

void forgive_late_wakeups() {
    static void* const xlib = SDL_LoadObject("libX11.so.6");
    if (!xlib || earlier_x_handler) return;
    using Setter = XErrorHandler (*)(XErrorHandler);
    if (void* set = SDL_LoadFunction(xlib, "XSetErrorHandler")) {
        earlier_x_handler = reinterpret_cast<Setter>(set)(forgive_late_wakeup);
    }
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

// Raises the soft limit on resource to needed, within the hard one; "" when it gets there, else the most
// the process may have, in units.
std::string raise_limit(int resource, rlim_t needed, rlim_t unit) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return "";
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) return std::to_string(limit.rlim_max / unit);
    const rlim_t had = limit.rlim_cur;
    limit.rlim_cur = needed;
    return setrlimit(resource, &limit) == 0 ? "" : std::to_string(had / unit);
}

// SDL's own handlers only queue a quit request, which nobody reads while the main thread waits in a library
// (a sound server's connect). Here the signals are blocked in every thread and taken by one of their own,
// which can always act.
std::atomic<bool> quit_on_signal{false};
bool signals_taken = false;

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Ends the process the way the signal would have, so that whoever sent it sees it did.
[[noreturn]] void die_of(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signal_number);
    std::_Exit(128 + signal_number);
}

void take_stop_signals() {
    const sigset_t signals = stop_signals();
    int signal_number = 0;
    while (sigwait(&signals, &signal_number) != 0) {
    }
    if (!quit_on_signal) die_of(signal_number);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // A second signal ends the process at once; so does a game that has not begun to quit in time. One that
    // has keeps to the deadline of its own shutdown.
    const long nanoseconds = long(QUITSECONDS * 1e9);
    const timespec limit{time_t(nanoseconds / 1'000'000'000L), nanoseconds % 1'000'000'000L};
    int again = -1;
    do {
        again = sigtimedwait(&signals, nullptr, &limit);
    } while (again < 0 && errno == EINTR);
    if (again > 0) die_of(again);
    if (quit_on_signal) die_of(signal_number);
    while (sigwait(&signals, &signal_number) != 0) {
    }
    die_of(signal_number);
}

// The stop signals' thread, started without a C++ exception should the system refuse it.
void* take_stop_signals_thread(void*) {
    take_stop_signals();
    return nullptr;
}

// A child forked from the game (a test's death test) has no signal thread, so it takes signals as usual.
void after_fork_in_child() {
    signals_taken = false;
    quit_on_signal = false;
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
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
    for (;;) {
        const double left = deadline - real_steady_clock();
        if (left <= 0) return;
        if (left < ROUNDINGWAIT) continue;
        // Rounded up, so the sleep never ends short of the deadline.
        const timespec at = rounded_up(deadline);
        const int failed = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        // A system that refuses the absolute sleep (a sandbox's filter, an emulator) still has the relative
        // one, which at worst wakes a little late; waiting on the clock instead would take a whole core.
        if (failed != 0 && failed != EINTR) {
            std::this_thread::sleep_for(std::chrono::duration<double>(left));
        }
    }
}

std::string claim_resources(size_t files, size_t address_space) {
    const std::string files_allowed = raise_limit(RLIMIT_NOFILE, files, 1);
    if (!files_allowed.empty()) {
        return "too many open files: the game needs up to " + std::to_string(files) + " at once, and may have " +
               files_allowed;
    }
    constexpr rlim_t MIB = rlim_t(1) << 20;
    const std::string space_allowed = raise_limit(RLIMIT_AS, address_space, MIB);
    if (!space_allowed.empty()) {
        return "out of memory: the game needs " + std::to_string(address_space / MIB) +
               " MiB of address space, and may have " + space_allowed + " MiB";
    }
    return "";
}

void take_over_stop_signals() {
    if (signals_taken) return;
    signals_taken = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    static const bool fork_handled = pthread_atfork(nullptr, nullptr, after_fork_in_child) == 0;
    (void)fork_handled;
    // Threads started from now on, SDL's and the libraries' included, inherit the blocked signals.
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    pthread_t taker{};
    if (pthread_create(&taker, nullptr, take_stop_signals_thread, nullptr) == 0) {
        pthread_detach(taker);
    } else {
        // Without the thread the signals keep their usual course, SDL's handlers included.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        signals_taken = false;
    }
}

void quit_on_stop_signals(bool quit) {
    quit_on_signal = quit;
}

void quiet_display_libraries() {
    // Without a runtime folder no Wayland compositor can be reached, and Wayland's one complaint says only that.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        hand_messages_to<void (*)(WaylandHandler)>(ignore_wayland_message, "libwayland-client.so.0",
                                                   "wl_log_set_handler_client");
    }
    forgive_late_wakeups();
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
