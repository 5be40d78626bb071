#pragma once

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <functional>
#include <string>

namespace game {

// Window
constexpr int WIDTH = 600;   // pixels
constexpr int HEIGHT = 800;  // pixels
constexpr const char* CAPTION = "Brambit";

// Colours
constexpr SDL_Color TEXTCOLOR = {0, 0, 0, 255};            // red, green, blue, opaque
constexpr SDL_Color BACKGROUNDCOLOR = {126, 200, 80, 255};  // red, green, blue, opaque

// Pace
constexpr int FPS = 60;  // frames per second, the most the game loop runs at
// How late a wake-up of the frame cap may be and still keep the frames on their even beat; a later one
// starts the beat afresh, so no two frames ever come closer than a period less this.
constexpr double FRAMELATENESS = 0.0001;  // seconds

// Sound: sample frames the mixer hands the sound card at a time. Fewer shorten the way from a catch to its
// sound and wake the audio thread more often; the benchmark builds the game with other sizes to choose.
#ifndef BRAMBIT_AUDIOBUFFER
#define BRAMBIT_AUDIOBUFFER 1024
#endif
constexpr int AUDIOBUFFER = BRAMBIT_AUDIOBUFFER;  // sample frames

// Falling items
constexpr int APPLEMINSIZE = 40;    // pixels
constexpr int APPLEMAXSIZE = 60;    // pixels
constexpr int APPLEMINSPEED = 4;    // pixels per frame
constexpr int APPLEMAXSPEED = 8;    // pixels per frame
constexpr int ADDNEWAPPLERATE = 20; // frames from one new item to the next

// Basket
constexpr int PLAYERMOVERATE = 5;  // pixels per frame
constexpr int BASKETRAISE = 60;    // pixels from the window's bottom edge up to the basket's top edge

// Flow
constexpr double GAMETIME = 30.0;      // seconds of wall-clock time a game lasts
constexpr double GAMEOVERPAUSE = 0.5;  // seconds between a game's end and the game-over screen

// Text: the face, and the size that keeps a line at most 40 pixels high and the start prompt inside the window
constexpr const char* FONTFILE = "DejaVuSans-Bold.ttf";
constexpr int FONTSIZE = 30;  // points

// Texts of the start and game-over screens
constexpr const char* TITLETEXT = "Zovoreri";
constexpr const char* PROMPTTEXT = "Press p or Space key to start.";

// Limits on what an asset may claim, so that a file of a few bytes cannot make a decoder ask for gigabytes
constexpr size_t ASSETMAXBYTES = size_t(64) << 20;  // bytes: the largest asset file read at all (64 MiB)
constexpr int PICTUREMAXEDGE = 4096;                // pixels: the widest or tallest picture; the window is 600 × 800
constexpr long PICTUREMAXPIXELS = 4L << 20;         // pixels: width × height, 16 MiB decoded at 4 bytes a pixel
constexpr double SOUNDMAXSECONDS = 120.0;           // seconds: the longest sound effect, 75 times the longest shipped one
constexpr int MUSICMAXTRACKS = 127;                 // tracks: the most FluidSynth 2.3 loads of a file
constexpr double MUSICMINSECONDS = 1.0;             // seconds: the shortest tune worth repeating without end
constexpr long MUSICMAXTICKS = 1L << 30;            // ticks: the longest tune, well inside the player's counters
constexpr size_t MUSICMAXBYTES = size_t(1) << 20;   // bytes: the largest tune file, 200 times the shipped one
constexpr double MUSICBURSTSECONDS = 0.025;         // seconds: "at once", a little more than one mixing period
constexpr size_t MUSICMAXNOTES = 128;               // notes started at once: half the synthesizer's 256 voices
constexpr size_t MUSICMAXQUEUE = 8192;              // voice changes at once: half the synthesizer's queue

// Asset files, opened by bare name from the working directory
constexpr const char* GAMEOVERSOUNDFILE = "gameover.wav";
constexpr const char* PICKUPSOUNDFILE = "pickup.wav";
constexpr const char* BADPICKUPSOUNDFILE = "badpickup.wav";
constexpr const char* MUSICFILE = "background.mid";
constexpr const char* BASKETFILE = "basket.bmp";
constexpr const char* APPLEFILE = "apple6.png";
constexpr const char* BURGERFILE = "burger2.png";

// An axis-aligned rectangle of whole pixels; x and y may be negative.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // Moves the rectangle in place.
    void move(int dx, int dy) { x += dx; y += dy; }
    // Puts the top-left corner at (left, top).
    void place(int left, int top) { x = left; y = top; }
    // True when the two share at least one pixel; rectangles that only touch along an edge do not.
    bool overlaps(const Rect& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
    // The same rectangle for SDL's blitting calls.
    SDL_Rect sdl() const { return {x, y, width, height}; }
};

// Where the program meets the outside world. The program runs on the real clocks, a real sleep and a
// generator seeded afresh on every run; a test swaps in its own to run whole games in simulated time and
// to replay a game exactly. use_real_world() puts the real ones back.
//
// Seconds on the system's time of day, which a change of the system time moves: the game's deadline.
extern std::function<double()> wall_clock;
// Seconds on a clock that never jumps: the frame cap.
extern std::function<double()> steady_clock;
// Blocks for the given seconds: the game-over pause.
extern std::function<void(double)> sleep_for;
// Blocks until steady_clock reads at least the given seconds, never returning before: the frame cap.
extern std::function<void(double)> sleep_until;
// A uniformly drawn whole number from lo to hi, both included: every random draw of the falling items.
extern std::function<int(int lo, int hi)> random_int;
// Restores the real clocks, sleep and a freshly seeded generator; tests call it when they are done.
void use_real_world();

// The resources, made by load_resources and released by terminate.
extern double main_clock;  // the frame limiter: the steady_clock time its last wait counts as ended
extern SDL_Window* sdl_window;
extern SDL_Surface* window;  // the window's drawing surface
extern TTF_Font* font;
extern Mix_Chunk* game_over_sound;
extern Mix_Chunk* pick_up_sound;
extern Mix_Chunk* bad_pick_up_sound;
extern Mix_Music* music;
extern SDL_Surface* basket_image;
extern Rect basket_rect;  // the basket's size; each game places it
extern SDL_Surface* apple_image;
extern SDL_Surface* burger_image;

// Starts the media layer and loads every asset; on a failed step prints one line to stderr and exits with
// status 1. The entry point calls it once, first of all.
void load_resources();
// Shuts the media layer down and exits with status 0; never returns. Called wherever the player quits.
[[noreturn]] void terminate();
// Draws one line of text in TEXTCOLOR on a transparent background, its top-left corner at (x, y) rounded to
// whole pixels.
void drawText(const std::string& text, TTF_Font* font, SDL_Surface* surface, double x, double y);
// Fills window with BACKGROUNDCOLOR: every frame and screen starts with it.
void clear_window();
// Draws "Score: %s" at (10, 0) and "Top Score: %s" at (10, 40) onto window.
void draw_scores(int score, int top_score);

}  // namespace game
