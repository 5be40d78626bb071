// Process control on a POSIX system with processes of its own (the Linux desktop; the browser's page has
// none): the limits on open files and address space, and the stop signals, taken by a thread of their own
// with sigwait and sigtimedwait.

#include "platform.h"
#include "settings.h"

#include <SDL.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace game {

namespace {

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
// What the process is waiting for, said by a stop signal that ends the wait.
std::mutex stop_line_lock;
std::string stop_line;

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
    if (!quit_on_signal) {
        {
            const std::lock_guard<std::mutex> held(stop_line_lock);
            if (!stop_line.empty()) std::fprintf(stderr, "%s\n", stop_line.c_str());
        }
        die_of(signal_number);
    }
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

}  // namespace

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

void say_on_stop_signal(const std::string& line) {
    const std::lock_guard<std::mutex> held(stop_line_lock);
    stop_line = line;
}

}  // namespace game
