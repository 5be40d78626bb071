#pragma once

// What the game needs from the system it runs on, beyond the SDL2 family. CMake builds one set of
// implementations for each kind of build: platform_posix.cpp with platform_linux.cpp on the desktop,
// platform_posix.cpp with platform_web.cpp in the browser (Emscripten's C library is a POSIX one), and
// platform_windows.cpp on Windows. The rest of the game reaches the clocks, the sleep and the random
// draws through the seam in resources.h, whose real ones are these.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace game {

// Seconds since 1970 on the system's time of day, which a change of the system time moves.
double real_wall_clock();
// Seconds on the system's clock that never jumps.
double real_steady_clock();
// Blocks until real_steady_clock reads at least deadline; it sleeps, and watches the clock only to wait out
// the last rounding step of a microsecond or less.
void real_sleep_until(double deadline);
// A seed for the random draws, different on every run.
unsigned random_seed();

// First of all, before anything opens a file: a standard stream (0, 1 or 2) that the process was started
// without is opened onto the null device, so that no file opened later takes its number and its lines.
void make_standard_streams_safe();
// Before any thread starts: from now on SIGINT and SIGTERM end the process within QUITSECONDS, whatever the
// main thread waits in; at once, until quit_on_stop_signals(true).
void take_over_stop_signals();
// With true, a stop signal becomes a quit request in the event queue, and ends the process itself only if
// the game has not ended QUITSECONDS later; with false, it ends the process at once again.
void quit_on_stop_signals(bool quit);
// Runs work on a thread of its own and waits at most seconds for it. False when it has not finished by then:
// it may still be running, so nothing it touches may be used or released again.
bool finishes_within(double seconds, const std::function<void()>& work);
// Ends the process with status seconds from now, should it still be running then: a library that hangs
// cannot keep a shutdown going for longer.
void end_process_within(double seconds, int status);

// Before the display starts: keeps the start-up complaints of the display libraries off the terminal.
void quiet_display_libraries();
// Called with true before the sound device starts and with false after: the sound libraries' complaints
// go nowhere in between.
void quiet_sound_libraries(bool quiet);
// Keeps the libraries' worker pools, which the game never uses after start-up, to the calling thread.
void limit_worker_threads();

// What kept a file from being read whole.
enum class FileProblem { none, not_found, no_permission, link_loop, cannot_open, folder, pipe, device, socket,
                         other_kind, empty, too_large, cannot_read, shrank };
// Reads the regular file name, in the working folder, whole into bytes, never blocking on it (anything
// but a regular file is refused before a byte is read) and reading nothing larger than max_bytes. On
// failure bytes is empty, and for cannot_open and cannot_read error holds the system's own words.
FileProblem read_regular_file(const char* name, size_t max_bytes, std::vector<unsigned char>& bytes,
                              std::string& error);
// The folder the program was started in, for messages; a description of it if it cannot be named.
std::string working_folder();

// Shows the player the one line about a failed start-up: on standard error, or, where the process has
// none to see it on (a Windows program started from Explorer), in a message box.
void report_startup_failure(const std::string& line);

}  // namespace game
