#define WIN32_LEAN_AND_MEAN
#define NOMINMAX

#include "platform.h"
#include "play.h"
#include "resources.h"
#include "world.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

double thread_cpu() {
    FILETIME created{}, ended{}, kernel{}, user{};
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return double(ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

// Half a second of frames on the real timer, paced by the frame cap's rule in play.cpp.
TEST(WindowsSleep, WakesOnTimeWithoutSpinningAndNeverTwiceWithinAPeriod) {
    constexpr int FRAMES = 30;
    constexpr double PERIOD = 1.0 / game::FPS;
    std::vector<double> lateness, wake_ups;
    double beat = game::real_steady_clock();
    const double cpu_before = thread_cpu();
    for (int frame = 0; frame < FRAMES; ++frame) {
        const double due = beat + PERIOD;
        game::real_sleep_until(due);
        const double now = game::real_steady_clock();
        lateness.push_back(now - due);
        wake_ups.push_back(now);
        beat = std::max(due, now - game::FRAMELATENESS);
    }
    const double cpu = thread_cpu() - cpu_before;

    for (double late : lateness) ASSERT_GE(late, 0.0) << "a sleep ended before its deadline";
    std::vector<double> gaps;
    for (size_t i = 1; i < wake_ups.size(); ++i) gaps.push_back(wake_ups[i] - wake_ups[i - 1]);
    std::sort(lateness.begin(), lateness.end());
    std::sort(gaps.begin(), gaps.end());
    std::printf("lateness: median %.3f ms, most %.3f ms; wake-up gaps: least %.3f ms, median %.3f ms, most %.3f ms; "
                "processor %.1f ms over %.0f ms\n",
                lateness[lateness.size() / 2] * 1e3, lateness.back() * 1e3, gaps.front() * 1e3,
                gaps[gaps.size() / 2] * 1e3, gaps.back() * 1e3, cpu * 1e3, FRAMES * PERIOD * 1e3);
    // How late the timer wakes is the machine's as much as the game's, so it is only printed; that no two
    // wake-ups come within a period is the cap's rule.
    EXPECT_GE(gaps.front(), PERIOD - 0.3e-3);
    // Waiting on the clock would take the whole half second of processor time; the thread's times count in
    // ticks of 15.6 ms.
    EXPECT_LT(cpu, FRAMES * PERIOD / 10) << "the sleep waited on the clock";
}

// Ten seconds of the game's own frame cap on the real sleep. A sleep that wakes later than the cap allows
// for moves the beat on every frame, and the game runs short of 60 frames a second.
TEST(WindowsSleep, KeepsTheFrameCapOnItsBeat) {
    constexpr int FRAMES = 600;
    constexpr double PERIOD = 1.0 / game::FPS;
    // The most timer noise may bring two wake-ups closer than a period, as the Wine play check allows.
    constexpr double WAKENOISE = 0.3e-3;
    game::use_real_world();
    std::vector<double> lateness, wake_ups;
    game::main_clock = game::real_steady_clock();
    const double cpu_before = thread_cpu();
    for (int frame = 0; frame < FRAMES; ++frame) {
        const double due = game::main_clock + PERIOD;
        game::cap_frame();
        wake_ups.push_back(game::real_steady_clock());
        lateness.push_back(wake_ups.back() - due);
    }
    const double cpu = thread_cpu() - cpu_before;
    const double span = wake_ups.back() - wake_ups.front();
    const double rate = (FRAMES - 1) / span;
    double closest = span;
    for (size_t i = 1; i < wake_ups.size(); ++i) closest = std::min(closest, wake_ups[i] - wake_ups[i - 1]);
    std::sort(lateness.begin(), lateness.end());
    const double median = lateness[lateness.size() / 2];
    std::printf("frame cap: %.3f frames a second, closest wake-ups %.3f ms apart; lateness median %.3f ms, "
                "9 in 10 within %.3f ms; processor %.0f ms over %.0f ms\n",
                rate, closest * 1e3, median * 1e3, lateness[lateness.size() * 9 / 10] * 1e3, cpu * 1e3, span * 1e3);
    // Most frames on the beat; how many more are lost depends on how busy the machine is, which keeps the
    // thread from some of its wake-ups, so the rate itself is only printed here.
    EXPECT_LE(median, game::FRAMELATENESS) << "most frames move the beat";
    EXPECT_LE(rate, game::FPS + 0.1) << "the frames were rushed";
    EXPECT_GE(closest, PERIOD - WAKENOISE);
    EXPECT_LT(cpu, span / 10) << "the sleep waited on the clock";
}

TEST(WindowsClocks, TheWallClockIsTheTimeOfDayAndTheSteadyOneGoesOn) {
    EXPECT_NEAR(game::real_wall_clock(), double(std::time(nullptr)), 2.0);
    const double before = game::real_steady_clock();
    Sleep(20);
    EXPECT_GE(game::real_steady_clock() - before, 0.019);
}

// A folder of the test's own, with a space and letters beyond ASCII in its name, as a player's unpacked
// zip may have; the test works in it and removes it.
class WindowsFiles : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        GetCurrentDirectoryW(MAX_PATH, previous);
        folder = std::wstring(temp) + L"Brambit \u00e9t\u00e9 " + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous);
        for (const wchar_t* name : made) DeleteFileW((folder + L"\\" + name).c_str());
        RemoveDirectoryW((folder + L"\\sub").c_str());
        RemoveDirectoryW(folder.c_str());
    }
    void write(const wchar_t* name, const std::string& content) {
        made.push_back(name);
        const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
        CloseHandle(file);
    }
    std::wstring folder;
    wchar_t previous[MAX_PATH] = {};
    std::vector<const wchar_t*> made;
};

TEST_F(WindowsFiles, ReadsARegularFileWholeAndNamesWhatKeepsAnyOtherFromBeingRead) {
    write(L"apple.png", "twelve bytes");
    write(L"empty.wav", "");
    ASSERT_TRUE(CreateDirectoryW(L"sub", nullptr));
    struct Case {
        const char* name;
        size_t max_bytes;
        game::FileProblem problem;
    };
    const Case cases[] = {
        {"apple.png", 64, game::FileProblem::none},
        {"apple.png", 12, game::FileProblem::none},
        {"apple.png", 11, game::FileProblem::too_large},
        {"empty.wav", 64, game::FileProblem::empty},
        {"missing.bmp", 64, game::FileProblem::not_found},
        {"sub", 64, game::FileProblem::folder},
        {"NUL", 64, game::FileProblem::device},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes{1, 2, 3};
        std::string error;
        EXPECT_EQ(game::read_regular_file(c.name, c.max_bytes, bytes, error), c.problem) << c.name << ", " << c.max_bytes;
        const std::string expected = c.problem == game::FileProblem::none ? "twelve bytes" : "";
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected) << c.name;
    }
}

TEST_F(WindowsFiles, NamesTheWorkingFolderInUtf8) {
    const std::string folder = game::working_folder();
    const std::string last = "\\Brambit \xc3\xa9t\xc3\xa9 " + std::to_string(GetCurrentProcessId());
    ASSERT_GE(folder.size(), last.size()) << folder;
    EXPECT_EQ(folder.substr(folder.size() - last.size()), last);
}

struct Report {
    std::string written;  // what reached the standard error
    std::string box;      // the title of the message box shown, or ""
    std::string shown;    // the texts of the box's controls, one a line
};

// Reports line on a thread of its own, with standard error set to a pipe's write end (pipe true) or to
// standard_error; a box it shows is found among that thread's windows, read and closed.
Report report_with(HANDLE standard_error, bool pipe, const std::string& line) {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (pipe) {
        CreatePipe(&read_end, &write_end, nullptr, 1 << 16);
        standard_error = write_end;
    }
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, standard_error);
    Report report;
    std::atomic<bool> done{false};
    std::atomic<DWORD> thread{0};
    std::thread reporter([&] {
        thread = GetCurrentThreadId();
        game::report_startup_failure(line);
        done = true;
    });
    while (!thread) Sleep(1);
    for (int wait = 0; wait < 500 && !done; ++wait) {
        HWND box = nullptr;
        EnumThreadWindows(
            thread,
            [](HWND window, LPARAM found) {
                if (!IsWindowVisible(window)) return TRUE;
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&box));
        if (box) {
            char title[256] = {};
            GetWindowTextA(box, title, sizeof title);
            report.box = title;
            EnumChildWindows(
                box,
                [](HWND control, LPARAM shown) {
                    char text[512] = {};
                    GetWindowTextA(control, text, sizeof text);
                    *reinterpret_cast<std::string*>(shown) += std::string(text) + "\n";
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&report.shown));
            // Sent, not posted: Wine's dialog takes a posted close only after seconds.
            SendMessageW(box, WM_CLOSE, 0, 0);
            break;
        }
        Sleep(10);
    }
    reporter.join();
    SetStdHandle(STD_ERROR_HANDLE, saved);
    if (pipe) {
        CloseHandle(write_end);
        char buffer[512];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got) report.written.append(buffer, got);
        CloseHandle(read_end);
    }
    return report;
}

TEST(WindowsStartupFailure, GoesToARedirectedStandardErrorWithoutABox) {
    const Report report = report_with(nullptr, true, "brambit: apple6.png: not found");
    EXPECT_EQ(report.written, "brambit: apple6.png: not found\n");
    EXPECT_EQ(report.box, "");
}

// A player who started the game from Explorer has no standard error, or one that leads nowhere.
TEST(WindowsStartupFailure, ShowsAMessageBoxWithoutAUsableStandardError) {
    const HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const struct {
        const char* name;
        HANDLE handle;
    } cases[] = {{"none", nullptr}, {"invalid", INVALID_HANDLE_VALUE}, {"the null device", nowhere}};
    for (const auto& c : cases) {
        const Report report = report_with(c.handle, false, "brambit: apple6.png: not found");
        EXPECT_EQ(report.box, game::CAPTION) << c.name;
        EXPECT_NE(report.shown.find("brambit: apple6.png: not found\n"), std::string::npos) << c.name << ": " << report.shown;
    }
    CloseHandle(nowhere);
}

}  // namespace
