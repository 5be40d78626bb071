#pragma once

// What the game needs from the system it runs on, beyond the SDL2 family. Each system the game builds for
// (Linux, Windows, browsers through Emscripten) compiles its own files in src/platform/, chosen by the
// system's name in CMakeLists.txt:
//   posix.cpp          what every POSIX system shares, a page's C library included: the clocks, the seed,
//                      the standard streams, reading the asset files and reporting a failed start-up;
//   posix_process.cpp  process control where there are processes: the limits, the stop signals;
//   deadlines.cpp      the deadlines on work and on the process, on threads;
//   desktop.cpp        what the desktops share beyond that: SDL's own event wait, no one to announce to;
//   linux.cpp, web.cpp, windows.cpp  what only that system does.
// A port provides every function below, in one new file of its own beside whichever of the shared ones
// fit, and one branch in CMakeLists.txt that lists them. The rest of the game reaches the clocks, the sleep
// and the random draws through the seam in world.h, whose real ones are these.

#include <SDL.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace game {

// Seconds since 1970 on the system's time of day, which a change of the system time moves.
double real_wall_clock();
// Seconds on the system's clock that never jumps.
double real_steady_clock();
// Sleeps until real_steady_clock reads at least deadline, watching the clock only for the last microsecond.
void real_sleep_until(double deadline);
// A seed for the random draws, different on every run.
unsigned random_seed();
// Blocks until SDL's event queue holds an event, or timeout_ms has passed (negative: no limit); true if one waits.
bool wait_for_events(int timeout_ms);
// How long a screen's wait may last before it looks again for a game controller plugged in meanwhile, in
// milliseconds; negative where a controller that comes ends the wait by itself.
extern const int CONTROLLERCHECKMS;
// Puts the rectangles changes of screen, the window's own surface, on the screen itself where that costs
// less than SDL's present of all of it (a page's canvas, which keeps what it showed); all of it when changes
// is empty. False where SDL is to present it.
bool present_changes(SDL_Surface* screen, const std::vector<SDL_Rect>& changes);
// Tells assistive technology what the screen now shows, where the system gives the game a way to.
void announce(const std::string& text);

// First of all: opens the null device onto a closed standard stream, so that no later file takes its number.
void make_standard_streams_safe();
// Raises the limits on open files and address space to these, as far as allowed; else says which is short.
std::string claim_resources(size_t files, size_t address_space);
// Before any thread starts: SIGINT and SIGTERM end the process at once, whatever the main thread waits in.
void take_over_stop_signals();
// With true, a stop signal asks the game to quit and ends the process only QUITSECONDS later; false undoes it.
void quit_on_stop_signals(bool quit);
// Until called again with "", a stop signal that ends the process at once first writes line to standard error.
void say_on_stop_signal(const std::string& line);
// Runs work on a thread, waiting at most seconds; false if it runs on, still owning all that it touches.
bool finishes_within(double seconds, const std::function<void()>& work);
// Ends the process with status seconds from now if it still runs, so that no hanging library holds it.
void end_process_within(double seconds, int status);
// Holds the sound's own thread up for seconds, where it has one; a page's sound is asked for by the browser,
// in real time.
void hold_audio_thread(double seconds);
// True where the system takes back all that a process holds when it ends (the desktops), so that a process
// that gives up need not shut its libraries down; a page must.
bool system_releases_on_exit();

// The display the video layer is about to open, named for messages, where it is opened by a connection that
// may never answer (an X or Wayland server) and so can start on a thread of its own; else "".
std::string display_to_wait_for();

// Before the display starts: keeps the start-up complaints of the display libraries off the terminal.
void quiet_display_libraries();
// With true, before the sound device starts, sends the sound libraries' complaints nowhere; false undoes it.
void quiet_sound_libraries(bool quiet);
// Keeps the libraries' worker pools, idle after start-up, to the calling thread.
void limit_worker_threads();

// What kept a file from being read whole.
enum class FileProblem { none, not_found, dangling_link, no_permission, link_loop, cannot_open, folder, pipe,
                         device, socket, other_kind, replaced, empty, too_large, cannot_read, shrank };
// Reads the regular file name whole into bytes without blocking, if at most max_bytes; else empty bytes, and
// the system's words in error for cannot_open and cannot_read.
FileProblem read_regular_file(const char* name, size_t max_bytes, std::vector<unsigned char>& bytes,
                              std::string& error);
// Before the first asset is read: where file is not in the working folder (a shortcut or a command prompt
// started the game elsewhere), makes the program's own folder the working one, where a Windows player's
// files are; a Linux launcher has done it already.
void find_files_folder(const char* file);
// The working folder, where the game opens its files, for messages.
std::string working_folder();
// Why the files are looked for in working_folder(), for the line that names a missing one.
std::string why_files_folder();

// Shows the line of a failed start-up on standard error, and in a message box where the player sees no
// standard error: on Windows when it is no console, file or pipe; elsewhere when BRAMBIT_MESSAGE_BOX is 1.
void report_startup_failure(const std::string& line);

}  // namespace game
