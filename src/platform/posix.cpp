// What every POSIX system the game runs on shares, the desktop's and the browser's C library alike: the
// clocks, the random seed, the standard streams, reading the asset files and reporting a failed start-up.

#include "platform.h"
#include "settings.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace game {

namespace {

FileProblem open_problem(int error) {
    switch (error) {
    case ENOENT:
        return FileProblem::not_found;
    case EACCES:
    case EPERM:
        return FileProblem::no_permission;
    case ELOOP:
        return FileProblem::link_loop;
    default:
        return FileProblem::cannot_open;
    }
}

FileProblem kind_problem(mode_t mode) {
    if (S_ISDIR(mode)) return FileProblem::folder;
    if (S_ISFIFO(mode)) return FileProblem::pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileProblem::device;
    if (S_ISSOCK(mode)) return FileProblem::socket;
    return FileProblem::other_kind;
}

}  // namespace

double real_wall_clock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double real_steady_clock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

unsigned random_seed() {
    return std::random_device{}();
}

FileProblem read_regular_file(const char* name, size_t max_bytes, std::vector<unsigned char>& bytes,
                              std::string& error) {
    bytes.clear();
    // The kind first, by name, so that a device or a pipe, even behind a link, is never opened at all.
    struct stat named {};
    if (stat(name, &named) != 0) {
        const int stat_error = errno;
        struct stat link {};
        if (stat_error == ENOENT && lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) return FileProblem::dangling_link;
        error = std::strerror(stat_error);
        return open_problem(stat_error);
    }
    if (!S_ISREG(named.st_mode)) return kind_problem(named.st_mode);
    // Should it be swapped for something else in between, opening it still neither blocks on a pipe nor takes
    // a terminal for the game's own; what was opened is then told by its device and number.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return open_problem(errno);
    }
    struct stat info {};
    FileProblem problem = FileProblem::none;
    if (fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        problem = FileProblem::cannot_read;
    } else if (info.st_dev != named.st_dev || info.st_ino != named.st_ino) {
        problem = FileProblem::replaced;
    } else if (info.st_size == 0) {
        problem = FileProblem::empty;
    } else if (uint64_t(info.st_size) > max_bytes) {
        problem = FileProblem::too_large;
    } else {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = std::strerror(errno);
                problem = FileProblem::cannot_read;
            }
            if (got <= 0) break;
            done += size_t(got);
        }
        if (problem == FileProblem::none && done < bytes.size()) problem = FileProblem::shrank;
    }
    close(fd);
    if (problem != FileProblem::none) bytes.clear();
    return problem;
}

void make_standard_streams_safe() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is the one just found closed.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void find_files_folder(const char*) {}

std::string why_files_folder() {
    return "the game opens its files from the folder it is started in";
}

std::string working_folder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "the working folder";
}

void report_startup_failure(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    // Started from a menu or a file manager, standard error goes to a log nobody reads: the menu entry's
    // launcher asks for the box (brambit --message-box). Scripts and terminals get the line alone.
    const char* box = std::getenv("BRAMBIT_MESSAGE_BOX");
    if (box && std::strcmp(box, "1") == 0) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, CAPTION, line.c_str(), nullptr);
    }
}

}  // namespace game
