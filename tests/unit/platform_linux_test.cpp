#include "platform.h"

#include <gtest/gtest.h>

#include "support.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double thread_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Makes the kernel refuse every absolute clock_nanosleep of the calling thread, and of no other, with
// EPERM, as a sandbox's system-call filter may; relative sleeps, which glibc's nanosleep makes through the
// same call with no flags, still pass. False where the system takes no filters.
bool refuse_absolute_sleeps() {
    // The flags argument is the second; its low word comes first on a little-endian machine.
    constexpr unsigned flags_at = offsetof(seccomp_data, args) + sizeof(__u64);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clock_nanosleep, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_at),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, TIMER_ABSTIME, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A frame cap whose absolute sleep fails must still sleep, not wait on the clock with a whole core, and
// must say nothing about it. The filter is set on a thread of its own, which ends with the test.
TEST(LinuxSleep, FallsBackToARelativeSleepWithoutSpinningWhenTheAbsoluteOneIsRefused) {
    constexpr int SLEEPS = 20;
    constexpr double PERIOD = 0.005;  // seconds
    bool filtered = false;
    int refused = 0;
    std::vector<double> lateness;
    double cpu = 0.0;
    testing::internal::CaptureStderr();
    std::thread sleeper([&] {
        filtered = refuse_absolute_sleeps();
        if (!filtered) return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        refused = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &now, nullptr);
        const double cpu_before = thread_cpu();
        for (int i = 0; i < SLEEPS; ++i) {
            const double deadline = game::real_steady_clock() + PERIOD;
            game::real_sleep_until(deadline);
            lateness.push_back(game::real_steady_clock() - deadline);
        }
        cpu = thread_cpu() - cpu_before;
    });
    sleeper.join();
    const std::string printed = testing::internal::GetCapturedStderr();
    if (!filtered) GTEST_SKIP() << "this system takes no system-call filters";

    ASSERT_EQ(refused, EPERM) << "the filter let the absolute sleep through, so the fallback was not tried";
    ASSERT_EQ(lateness.size(), size_t(SLEEPS));
    // How late the relative sleep wakes is the machine's as much as the game's; that it never wakes early
    // and does not spin is the game's.
    for (double late : lateness) ASSERT_GE(late, 0.0) << "a sleep ended before its deadline";
    // Waiting on the clock would take the whole 100 ms of processor time; sleeping takes next to none.
    EXPECT_LT(cpu, SLEEPS * PERIOD / 10) << "the sleep waited on the clock";
    EXPECT_EQ(printed, "");
}

// A file is told by its kind before it is opened, so that a pipe or a device, even behind a link, is never
// opened at all (the kernel reports every open of the pipe to a watch on it), and a link whose target is
// gone says so.
TEST(LinuxFiles, TellsAFileByItsKindBeforeOpeningIt) {
    namespace fs = std::filesystem;
    const fs::path folder = test::scratch_folder() / "kinds";
    fs::create_directories(folder);
    std::ofstream(folder / "twelve") << "twelve bytes";
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_directory(folder / "folder");
    fs::create_symlink(folder / "twelve", folder / "to twelve");
    fs::create_symlink(folder / "pipe", folder / "to pipe");
    fs::create_symlink("/dev/null", folder / "to device");
    fs::create_symlink(folder / "gone", folder / "to nothing");
    fs::create_symlink(folder / "loop", folder / "loop");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (folder / "pipe").c_str(), IN_OPEN), 0);
    const struct {
        const char* name;
        game::FileProblem problem;
    } cases[] = {
        {"twelve", game::FileProblem::none},
        {"to twelve", game::FileProblem::none},
        {"missing", game::FileProblem::not_found},
        {"to nothing", game::FileProblem::dangling_link},
        {"loop", game::FileProblem::link_loop},
        {"pipe", game::FileProblem::pipe},
        {"to pipe", game::FileProblem::pipe},
        {"to device", game::FileProblem::device},
        {"folder", game::FileProblem::folder},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> bytes;
        std::string error;
        EXPECT_EQ(game::read_regular_file((folder / c.name).c_str(), 64, bytes, error), c.problem) << c.name;
        const std::string expected = c.problem == game::FileProblem::none ? "twelve bytes" : "";
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected) << c.name;
    }
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the pipe was opened";
    close(watch);
    fs::remove_all(folder);
}

// A soft limit below the need is raised as far as the hard one lets it; a hard one below the need is named.
// In a child each, since a hard limit, once lowered, stays lowered.
TEST(LinuxLimits, RaisesASoftLimitToTheNeedAndNamesAHardOneBelowIt) {
    const struct {
        const char* name;
        int resource;
        rlim_t soft, hard;
        const char* said;
    } cases[] = {
        {"few files, more allowed", RLIMIT_NOFILE, 20, 64, ""},
        {"few files, no more allowed", RLIMIT_NOFILE, 20, 24,
         "too many open files: the game needs up to 32 at once, and may have 24"},
        {"little memory, more allowed", RLIMIT_AS, rlim_t(512) << 20, RLIM_INFINITY, ""},
        {"little memory, no more allowed", RLIMIT_AS, rlim_t(512) << 20, rlim_t(640) << 20,
         "out of memory: the game needs 1024 MiB of address space, and may have 640 MiB"},
    };
    for (const auto& c : cases) {
        const auto child = [&c] {
            rlimit limit{};
            limit.rlim_cur = c.soft;
            limit.rlim_max = c.hard;
            if (setrlimit(c.resource, &limit) != 0) std::_Exit(2);
            if (game::claim_resources(32, size_t(1) << 30) != c.said) std::_Exit(3);
            rlimit now{};
            getrlimit(c.resource, &now);
            // What could be raised is raised to the need, and what could not keeps its soft limit.
            const rlim_t expected = *c.said ? c.soft : (c.resource == RLIMIT_NOFILE ? 32 : rlim_t(1) << 30);
            std::_Exit(now.rlim_cur == expected && now.rlim_max == c.hard ? 0 : 4);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << c.name;
    }
}

}  // namespace
