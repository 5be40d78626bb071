// The browser: a page has one thread, which the frame cap's sleep and the screens' wait hand back to it; the
// libraries the desktop quiets and the thread pool it limits are not in a page at all.

#include "platform.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <emscripten.h>

#include <algorithm>
#include <cmath>

namespace game {

namespace {

// How often a screen's wait looks again whether the sound has played out, while it has not.
constexpr int QUIETCHECKMS = 100;

// Whether the game waits on a screen; the page hears of each change (Module.screenChanged), for its touch
// controls and its status line.
bool on_screen = false;

EM_JS(void, page_screen_changed, (int shows), {
    if (Module["screenChanged"]) Module["screenChanged"](!!shows);
});

void tell_page_on_screen(bool now) {
    if (now == on_screen) return;
    on_screen = now;
    page_screen_changed(now);
}

// Hands the thread back to the browser until one of the DOM events that bring SDL input arrives, or, with a
// game controller plugged in (whose buttons SDL can only poll), until the next frame; never longer than
// timeout_ms where that is not negative. A timer's poll instead would keep a still screen's page busy.
EM_ASYNC_JS(void, wait_for_page_input, (int timeout_ms), {
    await new Promise(function (wake) {
        var types = ["keydown", "keyup", "pointerdown", "pointerup", "focus", "blur", "visibilitychange",
                     "gamepadconnected", "gamepaddisconnected", "beforeunload"];
        var timer = 0, frame = 0;
        function done() {
            types.forEach(function (type) { window.removeEventListener(type, done, true); });
            clearTimeout(timer);
            cancelAnimationFrame(frame);
            // After every listener of the event, SDL's among them, has had it.
            setTimeout(wake, 0);
        }
        types.forEach(function (type) { window.addEventListener(type, done, true); });
        if (timeout_ms >= 0) timer = setTimeout(done, timeout_ms);
        var pads = navigator.getGamepads ? Array.prototype.filter.call(navigator.getGamepads(), Boolean) : [];
        if (pads.length) frame = requestAnimationFrame(done);
    });
});

EM_JS(void, page_sound_quiet, (), {
    if (Module["soundQuiet"]) Module["soundQuiet"]();
});

EM_JS(void, page_announce, (const char* text), {
    if (Module["announce"]) Module["announce"](UTF8ToString(text));
});

// Puts count rectangles (x, y, width, height each) of the frame on the canvas straight from the module's
// memory, which holds the frame in the canvas's own byte order.
EM_JS(void, put_on_canvas, (const void* pixels, int width, int height, const int* rects, int count), {
    var frame = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height);
    var context = Module["canvas"].getContext("2d");
    for (var i = 0; i < count; i++) {
        var at = (rects >> 2) + 4 * i;
        context.putImageData(frame, 0, 0, HEAP32[at], HEAP32[at + 1], HEAP32[at + 2], HEAP32[at + 3]);
    }
});

bool event_waits() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

}  // namespace

void real_sleep_until(double deadline) {
    tell_page_on_screen(false);
    // A thread sleep would block the browser's one thread: this hands it back. The browser's timers keep
    // whole milliseconds, so the sleep is rounded up to the next, rather than ended early and the rest
    // watched on the clock, which kept the page busy for a millisecond a frame; the loop below only
    // covers a timer that fires a little early by the game's clock.
    const double left = deadline - real_steady_clock();
    if (left > 0) emscripten_sleep(unsigned(std::ceil(left * 1000)));
    while (real_steady_clock() < deadline) {
    }
}

// SDL's present copies the whole frame through JavaScript to set each pixel's alpha, after which the
// browser takes in the whole canvas again; a frame of the game changes a few small rectangles of it.
bool present_changes(SDL_Surface* screen, const std::vector<SDL_Rect>& changes) {
    const SDL_PixelFormat* format = screen->format;
    // The canvas takes bytes red, green, blue, alpha: SDL's surface for it has them in that order, with the
    // alpha byte left for the present to set.
    if (format->BytesPerPixel != 4 || format->Rmask != 0x000000FF || format->Gmask != 0x0000FF00 ||
        format->Bmask != 0x00FF0000 || screen->pitch != screen->w * 4) {
        return false;
    }
    std::vector<SDL_Rect> rects = changes;
    if (rects.empty()) rects = {{0, 0, screen->w, screen->h}};
    auto* pixels = static_cast<Uint32*>(screen->pixels);
    for (const SDL_Rect& rect : rects) {
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
            Uint32* row = pixels + y * screen->w;
            for (int x = rect.x; x < rect.x + rect.w; ++x) row[x] |= 0xFF000000u;
        }
    }
    static_assert(sizeof(SDL_Rect) == 4 * sizeof(int), "SDL_Rect is four ints");
    put_on_canvas(screen->pixels, screen->w, screen->h, &rects[0].x, int(rects.size()));
    return true;
}

// The browser's gamepadconnected event ends the page's wait (wait_for_page_input).
const int CONTROLLERCHECKMS = -1;

bool wait_for_events(int timeout_ms) {
    tell_page_on_screen(true);
    const double deadline = real_steady_clock() + timeout_ms / 1000.0;
    for (;;) {
        if (event_waits()) return true;
        const int left = timeout_ms < 0 ? -1 : int((deadline - real_steady_clock()) * 1000);
        if (timeout_ms >= 0 && left <= 0) return false;
        // The mixer's output costs the page's thread a call for every buffer, silent or not: once nothing
        // is left to play, the page takes it off until the screen is left or the player does something.
        if (Mix_Playing(-1) > 0 || Mix_PlayingMusic()) {
            wait_for_page_input(left < 0 ? QUIETCHECKMS : std::min(left, QUIETCHECKMS));
            continue;
        }
        page_sound_quiet();
        wait_for_page_input(left);
        return event_waits();
    }
}

// A page's memory grows as it needs, and its files are in memory.
std::string claim_resources(size_t, size_t) {
    return "";
}

// A page gets no signals, and its one thread runs the work itself; nothing in it can hang a shutdown.
void take_over_stop_signals() {}

void quit_on_stop_signals(bool) {}

void say_on_stop_signal(const std::string&) {}

bool finishes_within(double, const std::function<void()>& work) {
    work();
    return true;
}

void end_process_within(double, int) {}

void hold_audio_thread(double) {}

// The libraries' listeners and the sound's callbacks would run on in the page after the program.
bool system_releases_on_exit() {
    return false;
}

// The canvas is there at once.
std::string display_to_wait_for() {
    return "";
}

void quiet_display_libraries() {}

void quiet_sound_libraries(bool) {}

void limit_worker_threads() {}

// The page's status line, which screen readers read out.
void announce(const std::string& text) {
    page_announce(text.c_str());
}

}  // namespace game
