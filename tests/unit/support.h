#pragma once

// What the unit tests share: a folder for their files, environment variables set for a while, a simulated
// outside world, loading the game's resources once, pushing key events and reading pixels back from the
// window.

#include "resources.h"
#include "settings.h"
#include "world.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace test {

// The folder for everything a test program writes, in the system's temporary folder (TMPDIR), removed when
// the process that made it exits. A death test's child runs its test again from the start and exits
// without running any destructor, so it makes its files in its parent's folder, which the environment
// names to it, and the parent removes them with its own.
inline const std::filesystem::path& scratch_folder() {
    // Never destroyed, so that it is still there when the exit handler below runs.
    static const std::filesystem::path* const folder = [] {
        constexpr const char* INHERITED = "BRAMBIT_TEST_SCRATCH";
        if (const char* parents = std::getenv(INHERITED)) return new std::filesystem::path(parents);
        std::string name = (std::filesystem::temp_directory_path() / "brambit-test-XXXXXX").string();
        if (!mkdtemp(name.data())) {
            std::perror(name.c_str());
            std::abort();
        }
        // A child that drops root to load as nobody still reaches the files it is pointed at.
        std::filesystem::permissions(name, std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        setenv(INHERITED, name.c_str(), 1);
        static const pid_t owner = getpid();
        // Only the maker removes it: a child forked without exec inherits this handler.
        std::atexit([] {
            std::error_code ignored;
            if (getpid() == owner) std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return new std::filesystem::path(name);
    }();
    return *folder;
}

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// text made into a POSIX extended regular expression that matches exactly it.
inline std::string regex_quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".[]{}()*+?^$|\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Clocks that move only when the game sleeps, so a 30-second game runs in a fraction of a second, and a
// generator that is seeded or scripted, so a game can be repeated exactly.
struct SimulatedWorld {
    double wall = 1'800'000'000.0;  // seconds, an ordinary time of day
    double steady = 5'000.0;        // seconds
    std::mt19937 generator;
    std::deque<int> script;                        // drawn first, before the generator is used
    std::vector<std::pair<int, int>> draws;        // the range of every draw, in order
    std::vector<double> sleeps;                    // every sleep, in order
    std::function<void()> on_sleep;                // runs at the start of every sleep; may move the clocks

    explicit SimulatedWorld(unsigned seed = 1) : generator(seed) {
        game::wall_clock = [this] { return wall; };
        game::steady_clock = [this] { return steady; };
        game::sleep_for = [this](double seconds) { sleep(seconds); };
        // Recorded as the sleep it takes, so a test sees the frame cap's waits as lengths of time.
        game::sleep_until = [this](double deadline) { sleep(deadline - steady); };
        game::random_int = [this](int lo, int hi) {
            draws.emplace_back(lo, hi);
            if (!script.empty()) {
                const int value = script.front();
                script.pop_front();
                return value;
            }
            return std::uniform_int_distribution<int>(lo, hi)(generator);
        };
    }
    ~SimulatedWorld() { game::use_real_world(); }
    void sleep(double seconds) {
        sleeps.push_back(seconds);
        if (on_sleep) on_sleep();
        wall += seconds;
        steady += seconds;
    }
    SimulatedWorld(const SimulatedWorld&) = delete;
    SimulatedWorld& operator=(const SimulatedWorld&) = delete;
};

// Loads the game's resources from the working directory the first time a test needs them; they stay for
// the rest of the test program.
inline void load_resources_once() {
    if (!game::window) game::load_resources();
}

inline SDL_Event key_event(Uint32 type, SDL_Keycode key, bool repeat = false) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    return event;
}

inline SDL_Event press(SDL_Keycode key) { return key_event(SDL_KEYDOWN, key); }
inline SDL_Event repeat_press(SDL_Keycode key) { return key_event(SDL_KEYDOWN, key, true); }
inline SDL_Event release(SDL_Keycode key) { return key_event(SDL_KEYUP, key); }
inline SDL_Event quit_request() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

inline void push(std::vector<SDL_Event> events) {
    for (SDL_Event& event : events) ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// Throws away whatever earlier cases left in the queue.
inline void drain_events() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

inline int waiting_events() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline SDL_Color rgba(SDL_Surface* surface, int x, int y) {
    SDL_LockSurface(surface);
    const Uint8* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
    Uint32 value = 0;
    SDL_memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    SDL_UnlockSurface(surface);
    SDL_Color c;
    SDL_GetRGBA(value, surface->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

inline Rgb pixel(SDL_Surface* surface, int x, int y) {
    const SDL_Color c = rgba(surface, x, y);
    return {c.r, c.g, c.b};
}

// A pixel of the picture that is wholly opaque, so it shows unblended wherever the picture is drawn.
inline SDL_Point opaque_point(SDL_Surface* picture) {
    for (int y = picture->h / 2; y < picture->h; ++y) {
        for (int x = picture->w / 2; x < picture->w; ++x) {
            if (rgba(picture, x, y).a == 255) return {x, y};
        }
    }
    ADD_FAILURE() << "the picture has no opaque pixel";
    return {0, 0};
}

inline Rgb window_pixel(int x, int y) { return pixel(game::window, x, y); }

constexpr Rgb BACKGROUND = {game::BACKGROUNDCOLOR.r, game::BACKGROUNDCOLOR.g, game::BACKGROUNDCOLOR.b};

// True when some pixel of the window in [x0, x1) × [y0, y1) is darker than the background: text is there.
inline bool has_text(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (window_pixel(x, y).g < 100) return true;
        }
    }
    return false;
}

// The rightmost column in [x0, x1) × [y0, y1) that holds text, or -1.
inline int text_right_edge(int x0, int y0, int x1, int y1) {
    for (int x = x1 - 1; x >= x0; --x) {
        if (has_text(x, y0, x + 1, y1)) return x;
    }
    return -1;
}

}  // namespace test
