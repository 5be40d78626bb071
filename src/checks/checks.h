#pragma once

// What an asset file must be before a library decodes it, and what the library is then handed. Each check
// takes the whole file in memory and returns nullptr when the file will do, or the reason it will not, in
// plain words. The start-up in resources.cpp and the fuzz targets in fuzz/ call them, one file here for each
// kind: asset_file.cpp reads a file, sound.cpp, music.cpp, music_play.cpp, instruments.cpp, picture.cpp and
// font.cpp check it.

#include "platform.h"
#include "settings.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace game {

// Reads the regular file name, in the working folder, whole into bytes. Never blocks (a FIFO is refused
// before anything is read) and reads nothing larger than ASSETMAXBYTES. False, with why, on any failure, and
// which failure in problem where given.
bool read_asset_file(const char* name, std::vector<Uint8>& bytes, std::string& why, FileProblem* problem = nullptr);

// A RIFF WAVE header (the mixer would take other formats under a .wav name), whole chunks (but for the data
// of a streamed file, read to the file's end), one format chunk before the data, and a sound no longer than
// SOUNDMAXSECONDS, which its format and data decide.
const char* check_wav(const Uint8* p, size_t size);

// Sets the size in a RIFF header that claims more than the file holds (or 0), or less than its last
// chunk, to where the file's chunks end, and the size of a streamed data chunk (one that claims more than
// the file holds) to the whole blocks the file holds, so that the mixer's decoder, strict about cut files,
// reads every sample of a file whose chunks are whole. Leaves any other file as it is. Returns how many of
// the bytes the decoder is handed: all but the part of a block after a streamed data chunk.
size_t fit_riff_size(Uint8* p, size_t size);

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

// True for a file that is a soundfont (SF2 or SF3).
bool is_soundfont(const char* path);

// A file as the tune check knows it again: its SHA-256, which no one can make another file share.
using Digest = std::array<Uint8, 32>;

// A tune that the check below took with one soundfont and one version of the synthesizer, each file by its
// digest; none when taken is false.
struct CheckedTune {
    bool taken;
    Digest tune;
    Digest soundfont;
    const char* synthesizer;
};

// The digest of the bytes.
Digest file_digest(const Uint8* p, size_t size);

// The synthesizer's version, as CheckedTune holds it; empty in a build without FluidSynth.
std::string synthesizer_version();

// Lets the synthesizer itself (FluidSynth, where the build has it) read the tune and play it once in
// silence; refuses a tune it cannot load or that it ends sooner than MUSICMINSECONDS. With soundfonts, it
// first refuses when none of the mixer's (Mix_GetSoundFonts) is one, then plays the tune as long as a game
// with them, and refuses one that makes it drop voices or voice changes; where checked is this tune, with the
// mixer's one soundfont and this synthesizer, it plays nothing, for the same play would take it again.
// Without FluidSynth the check above is all there is and this returns nullptr.
const char* check_tune_with_synthesizer(const Uint8* p, size_t size, bool with_soundfonts,
                                        const CheckedTune& checked = {});

// Sends whatever the synthesizer says from now on nowhere: the tune check has heard it out at start-up, and
// a repeating tune would otherwise say it again on every repeat.
void quiet_synthesizer();

// An instrument a Timidity configuration names, and how Timidity's loader treats it.
struct NamedPatch {
    std::string name;         // the patch as the configuration writes it
    int line = 0;             // the configuration's line that names it
    int program = -1;         // its program or drum key; -1 for the default instrument
    int note = 0;             // the one note it always plays at (a drum's key, or note=), or 0
    bool strip_loop = false;  // its loops are taken out (a drum's, or strip=loop)
};

// What a Timidity configuration names: the folders it looks for patches in, in the order it tries them, and
// the instrument of each bank's and drum set's programs, and its default instrument, if any.
struct TimidityConfig {
    std::vector<std::string> folders;
    std::vector<NamedPatch> patches;
    NamedPatch default_patch;
};

// A Timidity configuration as SDL_mixer's Timidity reads it, in the words it takes and acts on (dir,
// bank, drumset, default and instruments with their options), no line longer than it reads and no NUL in
// one, naming at least one instrument. Fills config; line_number says where a refusal's line is, or 0.
const char* check_timidity_config(const Uint8* p, size_t size, TimidityConfig& config, int& line_number);

// A Gravis Ultrasound patch as Timidity's loader reads it for patch, with the mixer at rate: one instrument
// and layer, 1 to 127 samples each with its header and data inside the file, loops inside the sample, a
// rate and a root, a length and a step Timidity's 32-bit counter holds, no silent sample, and enough frames
// for a sample it resamples to one note.
const char* check_patch(const Uint8* p, size_t size, const NamedPatch& patch, int rate);

// Reads the Timidity configuration at path and every patch it names, found where Timidity finds them
// (the configuration's own folder, its dir folders, with and without ".pat"), and checks each as above.
// False, with the file at fault and why, on the first that will not do.
bool check_instruments(const char* path, int rate, std::string& file, std::string& why);

// The picture formats the game reads: the items' PNGs through SDL_image, the basket's BMP through SDL.
enum class PictureFormat { png, bmp };

// A PNG: its chunks from IHDR to IEND all inside the file, a picture size within the limits, and pixels that
// libpng, read as SDL_image reads it, finds whole. A BMP: a Windows header the decoder can read, pixel rows
// that fit in the file, and a picture size within the limits.
const char* check_picture(PictureFormat format, const Uint8* p, size_t size);

// What a picture's decoder is handed, and how the picture it decodes is to be drawn.
struct PreparedPicture {
    std::vector<Uint8> bytes;
    int colour_key = -1;  // the palette index drawn transparent, or -1
    bool opaque = false;  // the fourth byte of each pixel is no opacity
};

// For a picture the check took: a PNG with only the chunks SDL_image uses (libpng would warn onto stderr
// of any other that is damaged or odd), and a grey one without its transparent grey, which SDL_image 2.6
// decodes with wrong colours, and that grey as the key; a 32-bit BMP without an alpha mask drawn opaque.
PreparedPicture prepare_picture(PictureFormat format, const Uint8* p, size_t size);

// The picture decoded, with its colour key and blending; nullptr, with SDL_GetError(), if it cannot be.
SDL_Surface* decode_picture(PictureFormat format, const PreparedPicture& prepared);

// Every character of the texts the game draws: the title, the prompt, the score and time labels, the
// digits, the minus sign and the comma.
std::string characters_drawn();

// The characters of text that font has no glyph for, each once; empty when it draws them all.
std::string missing_glyphs(TTF_Font* font, const std::string& text);

// Why the font would not draw the game's texts, or nullptr: a glyph missing, one so big that a line would
// take gigabytes, a character but the space that leaves no ink, an outline far beyond the line and the
// advance it is drawn in, a line higher than LINEHEIGHT, a prompt drawn from PROMPTX that ends outside the
// window, or a face that fails on its glyphs when the texts are drawn.
const char* check_font(TTF_Font* font);

}  // namespace game
