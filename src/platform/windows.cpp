// Windows: the clocks on the performance counter, the frame cap's sleep on a high-resolution waitable timer
// or a fine delay, whichever wakes closer to its deadline, reading the asset files through Win32, and a
// failed start-up shown to a player who has no console.

// Makes the C library declare rand_s, the system's own random source.
#define _CRT_RAND_S
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX

#include "platform.h"
#include "settings.h"
#include "sleep_steps.h"

#include <SDL.h>

#include <windows.h>
#include <timeapi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

// The system call under Sleep, in ntdll, which MinGW's headers do not declare.
extern "C" LONG WINAPI NtDelayExecution(BOOLEAN alertable, PLARGE_INTEGER interval);

namespace game {

namespace {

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

// The folder the game was started in, where it differs from the one it moved to, else "".
std::wstring started_in;

std::wstring current_folder() {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(length, L'\0');
    if (length == 0 || GetCurrentDirectoryW(length, folder.data()) != length - 1) return L"";
    folder.pop_back();
    return folder;
}

// The folder that holds the exe, however deep: the path grows until it fits.
std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return L"";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return L"";
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

bool file_in(const std::wstring& folder, const char* file) {
    const std::wstring path = folder.empty() ? wide(file) : folder + L"\\" + wide(file);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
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

// The frame cap's timer, made once: a high-resolution one, or null where Windows refuses the flag.
HANDLE frame_timer() {
    static const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, HIGHRESOLUTIONTIMER, TIMER_ALL_ACCESS);
    return timer;
}

// Relative waits, in the 100-nanosecond units both ways take, rounded up so that neither ends early.
LARGE_INTEGER relative_due(double seconds) {
    LARGE_INTEGER due{};
    due.QuadPart = -LONGLONG(std::ceil(seconds * 1e7));
    return due;
}

// False if the timer could not be set or waited on.
bool timer_sleep(HANDLE timer, double seconds) {
    LARGE_INTEGER due = relative_due(seconds);
    return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) && WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

// The call under Sleep, without its rounding to whole milliseconds. Windows ends it on a tick of the system's
// timer; Wine waits it out in the process itself, in one select of the host's, to some tens of microseconds.
void delay_sleep(double seconds) {
    LARGE_INTEGER due = relative_due(seconds);
    NtDelayExecution(FALSE, &due);
}

// Which of the two ways wakes closer to its deadline is a matter of the system, not of the game: on Windows
// the high-resolution timer is the finer, where a delay waits for the system's next tick, while Wine fires
// the timer on its server's millisecond ticks, 0.7 ms late in the median, and its delay wakes less than
// 0.1 ms late. So the sleep tries each way in turn on its first sleeps, then keeps the way whose
// waits overshot less in the median. Only the game's one thread sleeps.
enum Way { TIMER, DELAY, WAYS };
// Without finer ticks a delay lasts whole ticks of 15.6 ms. The sleep asks for 1 ms ticks on its first wait
// and gives them back if it keeps to the timer, which needs none.
bool fine_ticks() {
    static const bool granted = timeBeginPeriod(1) == TIMERR_NOERROR;
    return granted;
}
// How many of its latest waits each way remembers, by how much each lasted longer than asked; odd, for a
// median.
constexpr size_t RECENT = 9;
std::deque<double> overshoots[WAYS];
int kept_way = -1;

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

int next_way() {
    if (!frame_timer()) return DELAY;
    if (kept_way >= 0) return kept_way;
    return overshoots[TIMER].size() <= overshoots[DELAY].size() ? TIMER : DELAY;
}

// A wait that always lasts a little longer than asked is asked for that much less, so that it ends about on
// its deadline: by the lowest quarter of its recent overshoots, so that few end short and sleep the rest.
double margin(int way) {
    if (overshoots[way].empty()) return 0.0;
    std::vector<double> recent(overshoots[way].begin(), overshoots[way].end());
    std::nth_element(recent.begin(), recent.begin() + recent.size() / 4, recent.end());
    return std::max(0.0, recent[recent.size() / 4]);
}

void note(int way, double overshoot) {
    std::deque<double>& recent = overshoots[way];
    recent.push_back(overshoot);
    if (recent.size() > RECENT) recent.pop_front();
    if (kept_way >= 0 || !frame_timer() || overshoots[TIMER].size() < RECENT || overshoots[DELAY].size() < RECENT) {
        return;
    }
    const auto median_of = [](int w) { return median({overshoots[w].begin(), overshoots[w].end()}); };
    kept_way = median_of(TIMER) <= median_of(DELAY) ? TIMER : DELAY;
    if (kept_way == TIMER && fine_ticks()) timeEndPeriod(1);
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
    fine_ticks();
    const HANDLE timer = frame_timer();
    const int way = next_way();
    sleep_in_steps(deadline, [timer, way](double now, double left) {
        const double asked = std::max(left - margin(way), ROUNDINGWAIT);
        // The timer runs on the system's interrupt time, not the performance counter, and may wake a hair
        // early by it; the loop then sleeps the rest.
        if (way == DELAY || !timer_sleep(timer, asked)) delay_sleep(asked);
        note(way, real_steady_clock() - now - asked);
    });
}

unsigned random_seed() {
    unsigned seed = 0;
    rand_s(&seed);
    return seed;
}

// SDL and this file open files as Windows handles, not as the small numbers a closed standard stream frees.
void make_standard_streams_safe() {}

// Windows has no per-process limits of these kinds to raise.
std::string claim_resources(size_t, size_t) {
    return "";
}

// A console's Ctrl-C reaches SDL's own handler, which turns it into a quit request.
void take_over_stop_signals() {}

void quit_on_stop_signals(bool) {}

void say_on_stop_signal(const std::string&) {}

// The display is the system's own, and a window belongs to the thread that makes it, so the video layer
// starts on the main thread.
std::string display_to_wait_for() {
    return "";
}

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

// A shortcut whose "Start in" is another folder or empty, a command prompt elsewhere, `start /d`: the
// working folder can be anything, and only the exe's own folder is sure to hold the files.
void find_files_folder(const char* file) {
    if (file_in(L"", file)) return;
    const std::wstring here = current_folder();
    const std::wstring own = program_folder();
    if (own.empty() || own == here) return;
    // A folder deeper than the old limit of 260 characters may still be entered by its short name.
    bool moved = SetCurrentDirectoryW(own.c_str()) != 0;
    if (!moved) {
        std::wstring short_name(own.size() + 1, L'\0');
        const DWORD length = GetShortPathNameW(own.c_str(), short_name.data(), DWORD(short_name.size()));
        if (length > 0 && length < short_name.size()) {
            short_name.resize(length);
            moved = SetCurrentDirectoryW(short_name.c_str()) != 0;
        }
    }
    if (moved) started_in = here;
}

std::string working_folder() {
    const std::wstring folder = current_folder();
    return folder.empty() ? "the working folder" : utf8(folder);
}

std::string why_files_folder() {
    if (started_in.empty()) return "the game opens its files from the folder it is started in, or else from its own";
    return "the folder of the game's program; it was started in " + utf8(started_in) + ", which does not hold them";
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
