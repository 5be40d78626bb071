#include "display.h"

#include "platform.h"
#include "resources.h"
#include "settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace game {

namespace {

// The picture the game draws on where the window is smaller than it; null where `window` is the window's
// own surface, which then goes to the screen as it is.
SDL_Surface* picture = nullptr;

// Windows' pixels per inch at 100 %.
constexpr float BASEDPI = 96.0f;

// What SDL's Wayland driver cannot learn: Wayland tells a program neither what the desktop's panels take nor
// the title bar its window gets, so the usable area is the whole screen there. Room is kept for a panel as
// tall as KDE's (44 pixels, the tallest of the common desktops') and a title bar as tall as GNOME's (37).
constexpr Frame UNSEEN_ON_WAYLAND{44 + 37, 0, 0, 0};

// A driver whose display no player looks at (the tests' dummy), or whose page fits the picture to the
// browser's window itself: there the window stays WIDTH × HEIGHT.
bool fits_itself(const char* driver) {
    for (const char* name : {"dummy", "offscreen", "emscripten"}) {
        if (std::strcmp(driver, name) == 0) return true;
    }
    return false;
}

// The desktop's scale for the display. Only Windows draws a window that does not say it is DPI-aware
// larger by it; elsewhere SDL's DPI is the screen's physical one, which says nothing of a scale.
double desktop_scale(const char* driver, int display) {
    float dpi = 0;
    if (std::strcmp(driver, "windows") != 0) return 1.0;
    if (SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) != 0 || !(dpi > 0)) return 1.0;
    return dpi / BASEDPI;
}

// The window's frame, or none while the system does not say (an X window manager says once it has framed
// the window).
Frame frame_of(SDL_Window* opened) {
    Frame frame;
    if (SDL_GetWindowBordersSize(opened, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) return {};
    return frame;
}

bool same(const Frame& a, const Frame& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Points `window` at what the game draws on for the window's surface: the surface itself where it is
// WIDTH × HEIGHT, else a picture of that size to be scaled onto it. On failure (no memory for the picture)
// the game draws on the surface uncut, and the reason is returned; else "".
std::string draw_for(SDL_Surface* screen) {
    if (!screen) return SDL_GetError();
    SDL_FreeSurface(picture);
    picture = nullptr;
    window = screen;
    window_replaced();
    if (screen->w == WIDTH && screen->h == HEIGHT) return "";
    const SDL_PixelFormat* format = screen->format;
    picture = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, format->BitsPerPixel, format->format);
    if (!picture) return SDL_GetError();
    window = picture;
    return "";
}

void place(SDL_Window* opened, const Rect& at) {
    SDL_SetWindowSize(opened, at.width, at.height);
    SDL_SetWindowPosition(opened, at.x, at.y);
}

}  // namespace

Rect fit_window(const Rect& usable, const Frame& frame, double scale) {
    // Sizes in whole steps of the picture's smallest shape (3 × 4 pixels) keep its shape exactly.
    constexpr int STEPS = std::gcd(WIDTH, HEIGHT);
    const int step_width = WIDTH / STEPS, step_height = HEIGHT / STEPS;
    const int wanted = int(std::lround(STEPS * std::max(scale, 1.0)));
    const int room_width = usable.width - frame.left - frame.right;
    const int room_height = usable.height - frame.top - frame.bottom;
    int steps = wanted;
    // An area with no room at all is no real one: the window keeps its size there.
    if (room_width > 0 && room_height > 0) {
        steps = std::max(1, std::min({wanted, room_width / step_width, room_height / step_height}));
    }
    const int width = steps * step_width, height = steps * step_height;
    const int outer_width = width + frame.left + frame.right, outer_height = height + frame.top + frame.bottom;
    return {usable.x + (usable.width - outer_width) / 2 + frame.left,
            usable.y + (usable.height - outer_height) / 2 + frame.top, width, height};
}

std::string open_window() {
    const int display = 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    // The window's picture goes to the screen as it is; SDL would otherwise pass it through OpenGL, which
    // without a graphics card costs more than the whole frame. Wayland has no other way to show it.
    if (std::strcmp(driver, "wayland") != 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Rect usable{};
    bool fitted = !fits_itself(driver) && SDL_GetDisplayUsableBounds(display, &usable) == 0;
    // A work area that misses the display altogether (a panel's stale one) leaves the display's own bounds.
    if (fitted && (usable.w <= 0 || usable.h <= 0)) fitted = SDL_GetDisplayBounds(display, &usable) == 0;
    const Rect area{usable.x, usable.y, usable.w, usable.h};
    const double scale = desktop_scale(driver, display);
    const Frame unseen = std::strcmp(driver, "wayland") == 0 ? UNSEEN_ON_WAYLAND : Frame{};
    Rect at = fit_window(area, unseen, scale);
    if (fitted) {
        sdl_window = SDL_CreateWindow(CAPTION, at.x, at.y, at.width, at.height, SDL_WINDOW_HIDDEN);
    } else {
        sdl_window = SDL_CreateWindow(CAPTION, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH, HEIGHT,
                                      SDL_WINDOW_HIDDEN);
    }
    if (!sdl_window) return SDL_GetError();
    if (fitted) {
        // Windows knows the frame before the window shows, an X window manager only once it has framed it.
        Frame frame = frame_of(sdl_window);
        if (!same(frame, {})) place(sdl_window, at = fit_window(area, frame, scale));
        SDL_ShowWindow(sdl_window);
        SDL_PumpEvents();
        const Frame shown = frame_of(sdl_window);
        if (!same(shown, frame)) place(sdl_window, fit_window(area, shown, scale));
    } else {
        SDL_ShowWindow(sdl_window);
    }
    return draw_for(SDL_GetWindowSurface(sdl_window));
}

void present_window() {
    // The system resized the window (a move to a monitor of another scale, a tiling window manager): the
    // next SDL_GetWindowSurface frees the surface the game drew on at 1:1 and makes a new one, so what it
    // shows is kept first, to be scaled onto the new one.
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl_window, &width, &height);
    if (!picture && (width != window->w || height != window->h)) {
        picture = SDL_DuplicateSurface(window);
        if (picture) window = picture;
    }
    SDL_Surface* screen = SDL_GetWindowSurface(sdl_window);
    if (!screen) return;
    const std::vector<SDL_Rect> changes = take_changes();
    if (picture) {
        // Linear filtering keeps the text readable where nearest-pixel scaling would drop whole strokes.
        if (SDL_SoftStretchLinear(picture, nullptr, screen, nullptr) != 0) {
            SDL_BlitScaled(picture, nullptr, screen, nullptr);
        }
        SDL_UpdateWindowSurface(sdl_window);
    } else if (window != screen || !present_changes(screen, changes)) {
        SDL_UpdateWindowSurface(sdl_window);
    }
    // The next frame is drawn for the surface as it now is (SDL may have made the new one where the old was).
    const bool whole = screen->w == WIDTH && screen->h == HEIGHT;
    if (window != (whole ? screen : picture)) draw_for(screen);
}

void close_window() {
    SDL_FreeSurface(picture);
    picture = nullptr;
    window_replaced();
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    window = nullptr;
}

}  // namespace game
