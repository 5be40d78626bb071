// Windows: the clocks on the performance counter, the frame cap's sleep on a high-resolution waitable timer,
// reading the asset files through Win32, and a failed start-up shown to a player who has no console.

// Makes the C library declare rand_s, the system's own random source.
#define _CRT_RAND_S
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX

#include "platform.h"

#include "settings.h"

#include <SDL.h>

#include <windows.h>
#include <timeapi.h>

#include <cmath>
#include <cstdlib>

namespace game {

namespace {

// The most a wake-up may fall short of its deadline by rounding; only so little is waited out by watching
// the clock.
constexpr double ROUNDINGWAIT = 1e-6;  // seconds
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 1803 and later, which MinGW's headers do not name.
constexpr DWORD HIGHRESOLUTIONTIMER = 0x00000002;
// Seconds from the FILETIME epoch, 1601, to 1970, in its 100-nanosecond units.
constexpr ULONGLONG FILETIMETO1970 = 116444736000000000ULL;

std::wstring wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring converted(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), converted.data(), length);
    return converted;
}

std::string utf8(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string converted(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), converted.data(), length, nullptr, nullptr);
    }
    return converted;
}

// The system's words for an error code, without the line break and full stop it ends them with.
std::string error_words(DWORD code) {
    wchar_t* words = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring text = length ? std::wstring(words, length) : L"error " + std::to_wstring(code);
    if (words) LocalFree(words);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
    return utf8(text);
}

FileProblem open_problem(const std::wstring& name, DWORD code, std::string& error) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FileProblem::not_found;
    case ERROR_ACCESS_DENIED: {
        // A folder cannot be opened as a file at all, and says so as a refusal.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FileProblem::folder;
        return FileProblem::no_permission;
    }
    case ERROR_CANT_RESOLVE_FILENAME:
        return FileProblem::link_loop;
    default:
        error = error_words(code);
        return FileProblem::cannot_open;
    }
}

FileProblem kind_problem(DWORD type) {
    switch (type) {
    case FILE_TYPE_CHAR:
        return FileProblem::device;
    case FILE_TYPE_PIPE:
        return FileProblem::pipe;
    default:
        return FileProblem::other_kind;
    }
}

FileProblem read_open_file(HANDLE file, size_t max_bytes, std::vector<unsigned char>& bytes, std::string& error) {
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) return kind_problem(type);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        error = error_words(GetLastError());
        return FileProblem::cannot_read;
    }
    if (size.QuadPart == 0) return FileProblem::empty;
    if (ULONGLONG(size.QuadPart) > max_bytes) return FileProblem::too_large;
    bytes.resize(size_t(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + done, DWORD(bytes.size() - done), &got, nullptr)) {
            error = error_words(GetLastError());
            return FileProblem::cannot_read;
        }
        if (got == 0) return FileProblem::shrank;
        done += got;
    }
    return FileProblem::none;
}

double counter_period() {
    static const double period = [] {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        return 1.0 / double(frequency.QuadPart);
    }();
    return period;
}

// The frame cap's timer, made once: a high-resolution one, or null where Windows refuses the flag. Even so a
// wait ends some tenths of a millisecond late (Windows rounds it up to about half a millisecond; Wine 8
// takes the flag and fires on its server's millisecond ticks), more than FRAMELATENESS allows for.
HANDLE frame_timer() {
    static const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, HIGHRESOLUTIONTIMER, TIMER_ALL_ACCESS);
    return timer;
}

// False if the timer could not be set or waited on.
bool timer_sleep(HANDLE timer, double seconds) {
    LARGE_INTEGER due{};
    // Negative for a time relative to now, in 100-nanosecond units, rounded up so it never ends early.
    due.QuadPart = -LONGLONG(std::ceil(seconds * 1e7));
    return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) && WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

// Without a high-resolution timer a sleep lasts whole ticks of the system's timer, 15.6 ms unless a program
// asks for finer ones; the game asks for 1 ms ticks once, for the rest of its run.
void plain_sleep(double seconds) {
    static const bool fine_ticks = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fine_ticks;
    Sleep(DWORD(std::ceil(seconds * 1000)));
}

// The standard error a player can read: a console, or a file or pipe it was redirected to. A program started
// from Explorer or a shortcut has none, or one that leads nowhere.
bool standard_error_usable(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
    case FILE_TYPE_PIPE:
        return true;
    case FILE_TYPE_CHAR:
        return GetConsoleMode(handle, &mode) != 0;
    default:
        return false;
    }
}

}  // namespace

double real_wall_clock() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const ULONGLONG ticks = ULONGLONG(now.dwHighDateTime) << 32 | now.dwLowDateTime;
    return double(ticks - FILETIMETO1970) * 1e-7;
}

double real_steady_clock() {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) * counter_period();
}

void real_sleep_until(double deadline) {
    const HANDLE timer = frame_timer();
    for (;;) {
        const double left = deadline - real_steady_clock();
        if (left <= 0) return;
        if (left < ROUNDINGWAIT) continue;
        // The timer runs on the system's interrupt time, not the performance counter, and may wake a hair
        // early by it; the loop then sleeps the rest.
        if (!timer || !timer_sleep(timer, left)) plain_sleep(left);
    }
}

unsigned random_seed() {
    unsigned seed = 0;
    rand_s(&seed);
    return seed;
}

// A console's Ctrl-C reaches SDL's own handler, which turns it into a quit request; the standard handles of
// a program without a console are not numbers that a file could take.
void make_standard_streams_safe() {}

// Windows has no per-process limits of these kinds to raise.
std::string claim_resources(size_t, size_t) {
    return "";
}

void take_over_stop_signals() {}

void quit_on_stop_signals(bool) {}

void quiet_display_libraries() {}

void quiet_sound_libraries(bool) {}

void limit_worker_threads() {}

FileProblem read_regular_file(const char* name, size_t max_bytes, std::vector<unsigned char>& bytes,
                              std::string& error) {
    bytes.clear();
    const std::wstring path = wide(name);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return open_problem(path, GetLastError(), error);
    const FileProblem problem = read_open_file(file, max_bytes, bytes, error);
    CloseHandle(file);
    if (problem != FileProblem::none) bytes.clear();
    return problem;
}

std::string working_folder() {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(length, L'\0');
    if (length == 0 || GetCurrentDirectoryW(length, folder.data()) != length - 1) return "the working folder";
    folder.pop_back();
    return utf8(folder);
}

void report_startup_failure(const std::string& line) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    DWORD mode = 0;
    if (!standard_error_usable(handle)) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, CAPTION, line.c_str(), nullptr);
    } else if (GetConsoleMode(handle, &mode)) {
        const std::wstring text = wide(line + "\n");
        WriteConsoleW(handle, text.data(), DWORD(text.size()), &written, nullptr);
    } else {
        const std::string text = line + "\n";
        WriteFile(handle, text.data(), DWORD(text.size()), &written, nullptr);
    }
}

}  // namespace game
