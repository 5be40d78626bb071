#pragma once

// What an asset file must be before a library decodes it. Each check takes the whole file in memory and
// returns nullptr when the file will do, or the reason it will not, in plain words. The start-up in
// resources.cpp and the fuzz targets in fuzz/ call them.

#include "settings.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <string>
#include <vector>

namespace game {

// Reads the regular file name, in the working folder, whole into bytes. Never blocks (a FIFO is refused
// before anything is read) and reads nothing larger than ASSETMAXBYTES. False, with why, on any failure.
bool read_asset_file(const char* name, std::vector<Uint8>& bytes, std::string& why);

// A RIFF WAVE header (the mixer would take other formats under a .wav name), whole chunks, one format
// chunk before the data, and a sound no longer than SOUNDMAXSECONDS, which its format and data decide.
const char* check_wav(const Uint8* p, size_t size);

// Sets the size in a RIFF header that claims more than the file holds (or 0), or less than its last
// chunk, to where the file's chunks end, so that the mixer's decoder, strict about cut files, reads every
// sample of a file whose chunks are whole. Leaves any other file as it is.
void fit_riff_size(Uint8* p, size_t size);

// The synthesizer the mixer plays the tune with: FluidSynth in a build that checks with it (the desktop's),
// SDL_mixer's Timidity otherwise (the browser's and Windows'), whose reading of a file is the stricter.
enum class Synthesizer { fluidsynth, timidity };
#ifdef BRAMBIT_HAVE_FLUIDSYNTH
constexpr Synthesizer BUILDSYNTHESIZER = Synthesizer::fluidsynth;
#else
constexpr Synthesizer BUILDSYNTHESIZER = Synthesizer::timidity;
#endif

// A Standard MIDI File as the synthesizer's own file parser reads it, and a tune it can repeat without
// end: as many whole tracks as the header counts (what follows them is never read), time in ticks per
// quarter note, no more than MUSICMAXTRACKS tracks, nothing but tracks before the last one, no tempo of
// zero, at least MUSICMINSECONDS long, and never more notes or events at once than the synthesizer takes
// (MUSICMAXNOTES, MUSICMAXQUEUE). For Timidity, every track ends with its end-of-track event and a
// single-track file has one.
const char* check_midi(const Uint8* p, size_t size, Synthesizer synthesizer = BUILDSYNTHESIZER);

// Lets the synthesizer itself (FluidSynth, where the build has it) read the tune and play it once in
// silence; refuses a tune it cannot load or that it ends sooner than MUSICMINSECONDS. Given the mixer's
// soundfonts, it then plays the tune as long as a game with them, and refuses one that makes it drop voices
// or voice changes. Without FluidSynth the check above is all there is and this returns nullptr.
const char* check_tune_with_synthesizer(const Uint8* p, size_t size, const char* soundfonts);

// Sends whatever the synthesizer says from now on nowhere: the tune check has heard it out at start-up, and
// a repeating tune would otherwise say it again on every repeat.
void quiet_synthesizer();

// The chunks of a PNG file from IHDR to IEND, all inside the file, and a picture size within the limits.
const char* check_png(const Uint8* p, size_t size);

// The PNG (one the check took) with only the chunks SDL_image's decoding uses: the header, the palette,
// the transparency (where libpng takes it) and the image data. libpng would print a warning of its own
// about any other that is damaged or odd, and SDL_image has it print onto stderr.
std::vector<Uint8> png_without_unused_chunks(const Uint8* p, size_t size);

// For a grey PNG with a transparent grey (a tRNS chunk), which SDL_image 2.6 decodes with wrong colours:
// the file without that chunk, which it decodes as grey levels on a palette, and in key the palette index
// of the transparent grey (of a 16-bit grey, its top eight bits). Any other file: nothing, and key -1.
std::vector<Uint8> png_grey_without_transparency(const Uint8* p, size_t size, int& key);

// A Windows BMP header the decoder can read, pixel rows that fit in the file, and a picture size within
// the limits.
const char* check_bmp(const Uint8* p, size_t size);

// True for a 32-bit BMP without an alpha mask: its fourth byte of each pixel is unused by the format,
// though SDL reads it as opacity.
bool bmp_fourth_byte_unused(const Uint8* p, size_t size);

// Every character of the texts the game draws: the title, the prompt, the score and time labels, the
// digits, the minus sign and the comma.
std::string characters_drawn();

// The characters of text that font has no glyph for, each once; empty when it draws them all.
std::string missing_glyphs(TTF_Font* font, const std::string& text);

// True when the line text, drawn in font, fits the limits of a picture: a font can claim glyphs so big
// that one line would take gigabytes.
bool text_size_fits(TTF_Font* font, const std::string& text);

// For a font that has every character drawn and draws them at a sane size: why its text would not be
// seen or would not fit the screens, or nullptr. Every character but the space leaves some ink, no
// outline reaches far beyond the line and the advance it is drawn in, every line is at most LINEHEIGHT
// high and the prompt drawn from PROMPTX ends inside the window.
const char* check_font_drawing(TTF_Font* font);

}  // namespace game
