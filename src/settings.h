#pragma once

// The game's settings: every size, colour, pace, text, limit and file name, fixed at build time. The file
// checks read them as well as the game, so they depend on nothing else of the program's.

#include "manifest.h"

#include <SDL.h>

#include <cstddef>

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

// Sound: sample frames the mixer hands the sound card at a time, from assets/manifest.txt, which says why.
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

// Outside the game: how long the sound layer may take to start before a frozen sound server is named as the
// reason, and how long a quit or a stop signal may take to end the process though a library hangs.
constexpr double AUDIOSTARTSECONDS = 1.0;  // seconds
constexpr double QUITSECONDS = 0.8;        // seconds
// How long the display may take to answer before it is named as the reason: a remote one over a slow
// network takes a second at worst.
constexpr double DISPLAYSTARTSECONDS = 3.0;  // seconds
// A sound device that has gone (its server restarted) is tried again this often; one that has taken no
// sound for SOUNDSTARVEDSECONDS counts as gone, about a hundred times the mixer's period.
constexpr double SOUNDRETRYSECONDS = 1.0;    // seconds
constexpr double SOUNDSTARVEDSECONDS = 2.0;  // seconds
// The most the mix may run ahead of the real time, for a device that never makes it wait: ten times what a
// sound card holds.
constexpr double SOUNDAHEADSECONDS = 0.5;  // seconds
// What the game takes of the system at most, with the sound server's connections, the synthesizer's soundfont
// and every thread's reserve: below it some library fails halfway, with a reason of its own or none
constexpr size_t FILESNEEDED = 32;                       // files open at once
constexpr size_t ADDRESSSPACENEEDED = size_t(3) << 29;  // bytes of address space (1.5 GiB)

// Flow
constexpr double GAMETIME = 30.0;      // seconds of wall-clock time a game lasts
constexpr double GAMEOVERPAUSE = 0.5;  // seconds between a game's end and the game-over screen

// Text: the size that keeps a line at most LINEHEIGHT high and the start prompt inside the window (the
// face is FONTFILE, below)
constexpr int FONTSIZE = 30;  // points

// Texts of the start and game-over screens. The title line is the word "Zovoreri", not the game's name of
// CAPTION: the screens keep a title of their own on purpose.
constexpr const char* TITLETEXT = "Zovoreri";
constexpr const char* PROMPTTEXT = "Press p or Space key to start.";

// The labels before the numbers of the score lines and the remaining time, and the character between a long
// time's groups of three digits.
constexpr const char* SCORELABEL = "Score: ";
constexpr const char* TOPSCORELABEL = "Top Score: ";
constexpr const char* TIMELABEL = "Time: ";
constexpr char THOUSANDSSEPARATOR = ',';

// Where the texts stand: the top-left corners of their lines, in pixels. The screens place the title and the
// prompt at thirds of the window, so their corners fall between pixels and drawText rounds them.
constexpr double TITLEX = WIDTH / 3.0 - 20;
constexpr double TITLEY = HEIGHT / 3.0;
constexpr double PROMPTX = WIDTH / 3.0 - 120;
constexpr double PROMPTY = HEIGHT / 3.0 + 180;
constexpr int SCOREX = 10;          // both score lines
constexpr int SCOREY = 0;           // SCORELABEL and the score
constexpr int TOPSCOREY = 40;       // TOPSCORELABEL and the top score
constexpr int LINEHEIGHT = TOPSCOREY - SCOREY;  // the most a line of text may be high
constexpr int TIMEX = WIDTH - 150;  // the remaining-time label
constexpr int TIMEY = 20;

// Limits on what an asset may claim, so that a file of a few bytes cannot make a decoder ask for gigabytes
constexpr size_t ASSETMAXBYTES = size_t(64) << 20;  // bytes: the largest asset file read at all (64 MiB)
constexpr int PICTUREMAXEDGE = 4096;                // pixels: the widest or tallest picture; the window is WIDTH × HEIGHT
constexpr long PICTUREMAXPIXELS = 4L << 20;         // pixels: width × height, 16 MiB decoded at 4 bytes a pixel
constexpr double SOUNDMAXSECONDS = 120.0;           // seconds: the longest sound effect, 75 times the longest shipped one
constexpr int MUSICMAXTRACKS = 127;                 // tracks: the most FluidSynth 2.3 loads of a file
constexpr double MUSICMINSECONDS = 1.0;             // seconds: the shortest tune worth repeating without end
constexpr long MUSICMAXTICKS = 1L << 30;            // ticks: the longest tune, well inside the player's counters
constexpr size_t MUSICMAXBYTES = size_t(1) << 20;   // bytes: the largest tune file, 200 times the shipped one
constexpr double MUSICBURSTSECONDS = 0.025;         // seconds: "at once", a little more than one mixing period
constexpr size_t MUSICMAXNOTES = 128;               // notes started at once: half the synthesizer's 256 voices
constexpr size_t MUSICMAXQUEUE = 8192;              // voice changes at once: half the synthesizer's queue
constexpr long MUSICMAXWAITTICKS = 32767;           // ticks between two events: the most Timidity's clock counts
constexpr double MUSICMAXTIMIDITYSECONDS = 6 * 3600.0;  // seconds: the longest tune Timidity counts at 96 kHz
// The comments above and the reasons the file checks give for refusing a file name these limits in words.
static_assert(ASSETMAXBYTES == size_t(64) << 20 && ADDRESSSPACENEEDED == size_t(3) << 29 && PICTUREMAXEDGE == 4096 &&
                  PICTUREMAXPIXELS == 4L << 20 && PICTUREMAXPIXELS * 4 == 16L << 20 && SOUNDMAXSECONDS == 2 * 60.0 &&
                  MUSICMAXTRACKS == 127 && MUSICMINSECONDS == 1.0 && MUSICMAXBYTES == size_t(1) << 20 &&
                  MUSICMAXNOTES == 256 / 2 && MUSICMAXQUEUE == 256 * 64 / 2,
              "the limits as their comments and the file checks' reasons name them");

// The General MIDI soundfont the tune was made with, from the package timgm6mb-soundfont, which the Debian
// package depends on. Without it the mixer plays with the system's default soundfont.
constexpr const char* SOUNDFONTFILE = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Asset files, opened by bare name from the working directory: the *FILE constants of manifest.h, which
// CMake writes from assets/manifest.txt.

}  // namespace game
