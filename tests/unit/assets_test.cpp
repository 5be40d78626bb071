// Loads every asset file the way the game does and checks that it is fit to be shown or played: sizes that
// fit the field, transparency where the field must show through, sounds of the right length without clicks,
// a tune that is well formed, loops cleanly and actually sounds, and a font that fits the window.
// Runs in assets/, like the game.

#include "resources.h"
#include "settings.h"
#include "support.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using game::AUDIOBUFFER;
using game::BACKGROUNDCOLOR;
using test::ScopedEnv;
using game::HEIGHT;
using game::WIDTH;
const SDL_Color FIELD = BACKGROUNDCOLOR;
// Where the game draws the basket: its top BASKETRAISE pixels above the window's bottom edge.
constexpr int BASKET_X = WIDTH / 2;
constexpr int BASKET_Y = HEIGHT - game::BASKETRAISE;

std::vector<Uint8> read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<Uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing here is shown or heard, so no display or sound card is needed, whatever the caller set.
        video_ = std::make_unique<ScopedEnv>("SDL_VIDEODRIVER", "dummy");
        audio_ = std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_EQ(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, IMG_INIT_PNG) << IMG_GetError();
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        ASSERT_EQ(Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, AUDIOBUFFER), 0)
            << Mix_GetError();
        SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");
    }
    void TearDown() override {
        Mix_CloseAudio();
        Mix_Quit();
        TTF_Quit();
        IMG_Quit();
        SDL_Quit();
        audio_.reset();
        video_.reset();
    }

private:
    std::unique_ptr<ScopedEnv> video_, audio_;
};

// The colours a player needs to see in a 40 x 40 item, counted over its opaque pixels.
struct ColourCounts {
    int opaque = 0, partial = 0, red = 0, green = 0, dark_brown = 0, tan = 0;
};

ColourCounts count_colours(SDL_Surface* s) {
    ColourCounts n;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            const SDL_Color c = test::rgba(s, x, y);
            if (c.a > 0 && c.a < 255) ++n.partial;
            if (c.a < 200) continue;
            ++n.opaque;
            if (c.r > 150 && c.g < 90 && c.b < 90) ++n.red;
            if (c.g > 110 && c.g > c.r + 30 && c.g > c.b + 40) ++n.green;
            if (c.r > 50 && c.r < 140 && c.g < 80 && c.b < 40 && c.r > c.g) ++n.dark_brown;
            if (c.r > 190 && c.g > 110 && c.g < 200 && c.b < 110) ++n.tan;
        }
    }
    return n;
}

struct ItemCase {
    const char* file;
    // Least share of the 40 x 40 item's pixels, in thousandths, that each colour must cover.
    int red, green, dark_brown, tan;
};

void PrintTo(const ItemCase& item, std::ostream* os) {
    *os << item.file;
}

class ItemPictureTest : public AssetsTest, public ::testing::WithParamInterface<ItemCase> {};

// The apple needs its red skin, a green leaf and a brown stem; the burger its tan bun, green lettuce and
// dark patty; all still there after the game's squeeze to the smallest size, 40 x 40.
TEST_P(ItemPictureTest, IsSquareTransparentAndReadsAtTheSmallestSize) {
    const ItemCase& item = GetParam();
    SDL_RWops* file = SDL_RWFromFile(item.file, "rb");
    ASSERT_NE(file, nullptr) << SDL_GetError();
    SDL_Surface* image = IMG_LoadPNG_RW(file);
    SDL_RWclose(file);
    ASSERT_NE(image, nullptr) << IMG_GetError();

    EXPECT_EQ(image->w, image->h);
    // At least as large as the largest item, so that every size the game uses drops pixels rather than
    // doubling them; and small enough that dropping them keeps the strokes whole.
    EXPECT_GE(image->w, 60);
    EXPECT_LE(image->w, 100);
    EXPECT_NE(image->format->Amask, 0u) << "no alpha channel";
    for (auto [x, y] : {std::pair{0, 0}, {image->w - 1, 0}, {0, image->h - 1}, {image->w - 1, image->h - 1}}) {
        EXPECT_EQ(test::rgba(image, x, y).a, 0) << "corner " << x << "," << y << " is not transparent";
    }
    EXPECT_EQ(test::rgba(image, image->w / 2, image->h * 2 / 3).a, 255) << "the middle is not solid";

    for (int size : {40, 60}) {
        SDL_Surface* squeezed = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, image->format->format);
        ASSERT_NE(squeezed, nullptr);
        ASSERT_EQ(SDL_SoftStretch(image, nullptr, squeezed, nullptr), 0) << SDL_GetError();
        const ColourCounts n = count_colours(squeezed);
        const int area = size * size;
        SCOPED_TRACE(std::string(item.file) + " at " + std::to_string(size));
        EXPECT_GE(n.opaque * 1000, 350 * area) << "the item is too small in its square";
        // Soft edges: a ring of part-transparent pixels around the outline.
        EXPECT_GE(n.partial, size) << "the edges are not anti-aliased";
        EXPECT_GE(n.red * 1000, item.red * area);
        EXPECT_GE(n.green * 1000, item.green * area);
        EXPECT_GE(n.dark_brown * 1000, item.dark_brown * area);
        EXPECT_GE(n.tan * 1000, item.tan * area);
        SDL_FreeSurface(squeezed);
    }
    SDL_FreeSurface(image);
}

INSTANTIATE_TEST_SUITE_P(Items, ItemPictureTest,
                         ::testing::Values(ItemCase{game::APPLEFILE, 300, 12, 5, 0},
                                           ItemCase{game::BURGERFILE, 0, 40, 80, 150}));

// The basket is loaded without conversion and blitted with its own alpha: its corners must show the field
// (no box around it), its middle must cover it, and it must fit in the 60 pixels above the bottom edge.
TEST_F(AssetsTest, BasketFitsAtTheBottomWithNoBoxAroundIt) {
    SDL_RWops* file = SDL_RWFromFile(game::BASKETFILE, "rb");
    ASSERT_NE(file, nullptr) << SDL_GetError();
    SDL_Surface* basket = SDL_LoadBMP_RW(file, 1);
    ASSERT_NE(basket, nullptr) << SDL_GetError();
    EXPECT_LE(basket->h, HEIGHT - BASKET_Y);
    EXPECT_LE(basket->w, 300);
    EXPECT_GE(basket->w, 80);
    EXPECT_GE(basket->h, 30);
    EXPECT_NE(basket->format->Amask, 0u) << "loaded without an alpha channel";
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceBlendMode(basket, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);

    SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(window, nullptr);
    SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, FIELD.r, FIELD.g, FIELD.b));
    SDL_Rect at = {BASKET_X, BASKET_Y, 0, 0};
    ASSERT_EQ(SDL_BlitSurface(basket, nullptr, window, &at), 0) << SDL_GetError();
    const int right = BASKET_X + basket->w - 1;
    const int bottom = BASKET_Y + basket->h - 1;
    for (auto [x, y] : {std::pair{BASKET_X, BASKET_Y}, {right, BASKET_Y}, {BASKET_X, bottom}, {right, bottom}}) {
        const SDL_Color c = test::rgba(window, x, y);
        EXPECT_TRUE(c.r == FIELD.r && c.g == FIELD.g && c.b == FIELD.b)
            << "the field does not show at " << x << "," << y << ": " << int(c.r) << "," << int(c.g) << ","
            << int(c.b);
    }
    const SDL_Color middle = test::rgba(window, BASKET_X + basket->w / 2, BASKET_Y + basket->h / 2);
    EXPECT_FALSE(middle.r == FIELD.r && middle.g == FIELD.g && middle.b == FIELD.b) << "the basket is see-through";
    // Woven basket colours are browns: more red than green, more green than blue.
    EXPECT_GT(middle.r, middle.g);
    EXPECT_GT(middle.g, middle.b);
    SDL_FreeSurface(window);
    SDL_FreeSurface(basket);
}

struct SoundCase {
    const char* file;
    double shortest, longest;  // seconds
};

void PrintTo(const SoundCase& sound, std::ostream* os) {
    *os << sound.file;
}

class SoundTest : public AssetsTest, public ::testing::WithParamInterface<SoundCase> {};

// Each effect loads through the mixer with strict truncation checks, lasts as long as it should, is 16-bit
// PCM, starts and ends at silence (no click) and peaks clearly below full scale.
TEST_P(SoundTest, HasItsLengthAndCleanEdges) {
    const SoundCase& sound = GetParam();
    SDL_RWops* file = SDL_RWFromFile(sound.file, "rb");
    ASSERT_NE(file, nullptr) << SDL_GetError();
    Mix_Chunk* chunk = Mix_LoadWAV_RW(file, 1);
    ASSERT_NE(chunk, nullptr) << Mix_GetError();
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 1);
    const double mixed_seconds = double(chunk->alen) / (frequency * channels * (SDL_AUDIO_BITSIZE(format) / 8));
    Mix_FreeChunk(chunk);
    EXPECT_GE(mixed_seconds, sound.shortest);
    EXPECT_LE(mixed_seconds, sound.longest);

    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 length = 0;
    ASSERT_NE(SDL_LoadWAV(sound.file, &spec, &data, &length), nullptr) << SDL_GetError();
    EXPECT_EQ(spec.format, AUDIO_S16LSB);
    const size_t count = length / 2;
    ASSERT_GT(count, 0u);
    std::vector<Sint16> samples(count);
    SDL_memcpy(samples.data(), data, count * 2);
    SDL_FreeWAV(data);
    const double seconds = double(count) / (spec.freq * spec.channels);
    EXPECT_NEAR(seconds, mixed_seconds, 0.01);

    int peak = 0;
    for (Sint16 s : samples) peak = std::max(peak, std::abs(int(s)));
    EXPECT_LT(peak, 32767 * 9 / 10) << "too close to full scale";
    EXPECT_GT(peak, 32767 / 4) << "too quiet to hear over the music";
    // The first and last 2 ms rise from and fall to silence.
    const size_t edge = size_t(spec.freq * spec.channels / 500);
    for (size_t i = 0; i < spec.channels; ++i) {
        EXPECT_LE(std::abs(int(samples[i])), 64) << "click at the start";
        EXPECT_LE(std::abs(int(samples[count - 1 - i])), 64) << "click at the end";
    }
    int loudest_start = 0, loudest_end = 0;
    for (size_t i = 0; i < edge; ++i) {
        loudest_start = std::max(loudest_start, std::abs(int(samples[i])));
        loudest_end = std::max(loudest_end, std::abs(int(samples[count - 1 - i])));
    }
    EXPECT_LE(loudest_start, peak / 2) << "the sound starts suddenly";
    EXPECT_LE(loudest_end, peak / 2) << "the sound stops suddenly";
}

INSTANTIATE_TEST_SUITE_P(Sounds, SoundTest,
                         ::testing::Values(SoundCase{game::PICKUPSOUNDFILE, 0.05, 0.4}, SoundCase{game::BADPICKUPSOUNDFILE, 0.1, 0.5},
                                           SoundCase{game::GAMEOVERSOUNDFILE, 1.0, 2.0}));

// What tools/midi.py, the one reader of the tune for the tools and the tests, finds in a Standard MIDI File.
struct MidiSummary {
    std::string error;
    int format = -1, tracks = 0, division = 0;
    std::vector<long> track_end;  // the tick of each track's end-of-track event
    long beats_per_bar = 4, beat_ticks = 0;
    double tempo_us = 500000;  // per quarter note, the last tempo event's
    int tempo_events = 0;
    int hanging_notes = 0;
    std::map<int, int> program_of_channel;
    std::map<int, int> notes_on_channel;
};

// Runs `midi.py summary` on a file of the assets folder, the tests' working directory.
MidiSummary summarise_midi(const char* file) {
    MidiSummary m;
    const std::string command = std::string("python3 ../tools/midi.py summary '") + file + "'";
    std::FILE* out = popen(command.c_str(), "r");
    if (!out) {
        m.error = "cannot run tools/midi.py";
        return m;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, out)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "error") {
            std::getline(words >> std::ws, m.error);
        } else if (word == "format") {
            words >> m.format;
        } else if (word == "tracks") {
            words >> m.tracks;
        } else if (word == "division") {
            words >> m.division;
        } else if (word == "track_end") {
            for (long tick; words >> tick;) m.track_end.push_back(tick);
        } else if (word == "tempo") {
            words >> m.tempo_us;
        } else if (word == "tempo_events") {
            words >> m.tempo_events;
        } else if (word == "beats_per_bar") {
            words >> m.beats_per_bar;
        } else if (word == "beat_ticks") {
            words >> m.beat_ticks;
        } else if (word == "hanging_notes") {
            words >> m.hanging_notes;
        } else if (word == "program" || word == "notes") {
            int channel = 0, value = 0;
            words >> channel >> value;
            (word == "program" ? m.program_of_channel : m.notes_on_channel)[channel] = value;
        }
    }
    if (pclose(out) != 0 && m.error.empty()) m.error = "tools/midi.py failed";
    return m;
}

// The tune is a plain, well-formed SMF; every track ends on the same bar line with no note left on, so the
// game's endless repeat has no gap and no hanging note; it has a melody and an accompaniment.
TEST_F(AssetsTest, MusicIsAWellFormedTuneThatLoopsOnABarLine) {
    const std::vector<Uint8> data = read_file(game::MUSICFILE);
    const MidiSummary m = summarise_midi(game::MUSICFILE);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.format, 1);
    ASSERT_GE(m.tracks, 2);
    EXPECT_EQ(m.tempo_events, 1) << "the length below assumes one tempo";
    EXPECT_EQ(m.hanging_notes, 0);
    const long end = *std::max_element(m.track_end.begin(), m.track_end.end());
    for (long track_end : m.track_end) EXPECT_EQ(track_end, end) << "the tracks end at different times";
    const long bar = m.beats_per_bar * (m.beat_ticks ? m.beat_ticks : m.division);
    EXPECT_EQ(end % bar, 0) << "the end is not on a bar line";
    const double seconds = double(end) / m.division * m.tempo_us / 1e6;
    EXPECT_GE(seconds, 16.0);
    EXPECT_LE(seconds, 32.0);

    std::map<int, int> instruments;  // program -> channels playing notes with it
    for (auto [channel, notes] : m.notes_on_channel) {
        if (channel != 9 && notes > 0 && m.program_of_channel.count(channel)) ++instruments[m.program_of_channel.at(channel)];
    }
    EXPECT_GE(instruments.size(), 2u) << "fewer than two melodic instruments";

    Mix_Music* music = Mix_LoadMUSType_RW(SDL_RWFromConstMem(data.data(), int(data.size())), MUS_MID, 1);
    ASSERT_NE(music, nullptr) << Mix_GetError();
    Mix_FreeMusic(music);
}

std::vector<int> samples_of(const Uint8* bytes, size_t length) {
    std::vector<int> samples(length / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = Sint16(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// What the mixer makes of the game's sounds, at the game's output format: the tune played loops times into
// a file, as fast as the disk audio driver goes, and each effect as the mixer holds it once loaded. The tune
// plays through FluidSynth with the game's soundfont (where installed), or, given a Timidity configuration,
// through Timidity, the browser build's synthesizer.
struct Rendering {
    std::vector<int> music;  // 16-bit stereo samples
    std::vector<std::vector<int>> effects;
    bool finished = false;  // the tune stopped when its last time round ended
};

Rendering render(const std::vector<Uint8>& tune, int loops, const std::vector<const char*>& effects = {},
                 const std::string& timidity_cfg = "") {
    Rendering out;
    const std::string file_name = (test::scratch_folder() / "music.raw").string();
    std::remove(file_name.c_str());
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", file_name);
    ScopedEnv delay("SDL_DISKAUDIODELAY", "0");
    // FluidSynth, made to look for its soundfont where there is none, hands the tune to Timidity.
    std::unique_ptr<ScopedEnv> force, soundfonts;
    if (!timidity_cfg.empty()) {
        force = std::make_unique<ScopedEnv>("SDL_FORCE_SOUNDFONTS", "1");
        soundfonts = std::make_unique<ScopedEnv>("SDL_SOUNDFONTS", "/nonexistent/none.sf2");
        EXPECT_TRUE(Mix_SetTimidityCfg(timidity_cfg.c_str()));
    } else if (access(game::SOUNDFONTFILE, R_OK) == 0) {
        Mix_SetSoundFonts(game::SOUNDFONTFILE);
    }
    EXPECT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
    EXPECT_EQ(Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, AUDIOBUFFER), 0) << Mix_GetError();
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    EXPECT_TRUE(rate == 44100 && format == AUDIO_S16LSB && channels == 2) << "the sums below assume 16-bit stereo at 44.1 kHz";
    for (const char* name : effects) {
        Mix_Chunk* chunk = Mix_LoadWAV(name);
        EXPECT_NE(chunk, nullptr) << name << ": " << Mix_GetError();
        if (!chunk) continue;
        out.effects.push_back(samples_of(chunk->abuf, chunk->alen));
        Mix_FreeChunk(chunk);
    }
    // The driver writes as fast as it can, so the file also holds the silence written while the
    // synthesizer loads its soundfont and after the tune ends.
    Mix_Music* music = Mix_LoadMUSType_RW(SDL_RWFromConstMem(tune.data(), int(tune.size())), MUS_MID, 1);
    EXPECT_NE(music, nullptr) << Mix_GetError();
    EXPECT_TRUE(Mix_HasMusicDecoder(timidity_cfg.empty() ? "FLUIDSYNTH" : "TIMIDITY")) << "the mixer lacks the synthesizer";
    if (music && Mix_PlayMusic(music, loops) == 0) {
        const Uint32 start = SDL_GetTicks();
        while (Mix_PlayingMusic() && SDL_GetTicks() - start < 50000) SDL_Delay(1);
        out.finished = !Mix_PlayingMusic();
    }
    Mix_HaltMusic();
    if (music) Mix_FreeMusic(music);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_Quit();
    Mix_SetSoundFonts(nullptr);
    Mix_SetTimidityCfg(nullptr);
    const std::vector<Uint8> bytes = read_file(file_name.c_str());
    std::remove(file_name.c_str());
    out.music = samples_of(bytes.data(), bytes.size());
    return out;
}

int peak_of(const std::vector<int>& samples) {
    int peak = 0;
    for (int s : samples) peak = std::max(peak, std::abs(s));
    return peak;
}

double dbfs(double level) {
    return 20 * std::log10(std::max(level, 1.0) / 32768.0);
}

// Plays the tune twice through the mixer's MIDI synthesizer and listens to the numbers: it sounds all the
// way through and across the repeat with no gap, does not clip, and stops when its second time round ends.
TEST(MusicRender, SoundsThroughTheSynthesizerAndRepeatsWithoutAGap) {
    const std::vector<Uint8> data = read_file(game::MUSICFILE);
    const MidiSummary tune = summarise_midi(game::MUSICFILE);
    ASSERT_EQ(tune.error, "");
    const long ticks = *std::max_element(tune.track_end.begin(), tune.track_end.end());
    const double once = double(ticks) / tune.division * tune.tempo_us / 1e6;
    constexpr int RATE = 44100;
    const Rendering rendering = render(data, 2);
    ASSERT_TRUE(rendering.finished) << "the music was still playing after 50 s of wall time";
    const std::vector<int>& samples = rendering.music;
    // The tune runs from its first to its last sample above -60 dBFS.
    constexpr int FLOOR = 33;
    size_t first = 0, last = samples.size();
    while (first < samples.size() && std::abs(samples[first]) < FLOOR) ++first;
    while (last > first && std::abs(samples[last - 1]) < FLOOR) --last;
    const double seconds = double(last - first) / (2 * RATE);

    double sum = 0;
    int peak = 0;
    size_t clipped = 0;
    for (size_t i = first; i < last; ++i) {
        const int s = samples[i];
        peak = std::max(peak, std::abs(s));
        if (std::abs(s) >= 32767) ++clipped;
        sum += double(s) * s;
    }
    const double rms = last > first ? std::sqrt(sum / double(last - first)) : 0;
    // The quietest tenth of a second, leaving out the last second where the final notes die away: a gap at
    // the repeat or a silent stretch in the tune shows here.
    constexpr size_t WINDOW = 2 * RATE / 10;
    double quietest = 1e9;
    for (size_t at = first; at + WINDOW + 2 * RATE <= last; at += WINDOW) {
        double power = 0;
        for (size_t i = at; i < at + WINDOW; ++i) power += double(samples[i]) * samples[i];
        quietest = std::min(quietest, std::sqrt(power / WINDOW));
    }
    std::printf("music render: %.2f s of sound for twice %.2f s, peak %d (%.1f dBFS), rms %.0f (%.1f dBFS), "
                "clipped samples %zu, quietest 0.1 s rms %.0f\n",
                seconds, once, peak, dbfs(peak), rms, dbfs(rms), clipped, quietest);
    EXPECT_GE(seconds, 2 * once - 0.5);
    EXPECT_LE(seconds, 2 * once + 2.0) << "the tune does not stop when it ends";
    EXPECT_LT(peak, 32767 / 2) << "the music leaves no room for the sound effects over it";
    EXPECT_EQ(clipped, 0u);
    EXPECT_GT(rms, 1000) << "the music is (nearly) silent";
    EXPECT_GT(quietest, 300) << "the music falls silent for a moment";
}

// The mixer adds every sound at full volume, the game sets none, and a sum past full scale clips. The
// loudest the mix can be is the music's peak with the two loudest effects' peaks on it (two apples caught
// together play the same effect twice): that must stay below full scale, at the balance between effects
// and music (the loudest effect's peak over the music's) that the sounds were made with.
void expect_no_clipping(const Rendering& rendering, const char* synthesizer, double balance) {
    ASSERT_TRUE(rendering.finished);
    ASSERT_EQ(rendering.effects.size(), 3u);
    const auto louder = [](int a, int b) { return std::abs(a) < std::abs(b); };
    const int music = peak_of(rendering.music);
    std::vector<int> effects;
    for (const std::vector<int>& effect : rendering.effects) effects.push_back(peak_of(effect));
    const size_t loudest = size_t(std::max_element(effects.begin(), effects.end()) - effects.begin());
    const int worst = music + 2 * effects[loudest];
    // The same sum played out: the loudest effect twice, its peak on the music's.
    const std::vector<int>& effect = rendering.effects[loudest];
    const size_t music_at = size_t(std::max_element(rendering.music.begin(), rendering.music.end(), louder) -
                                   rendering.music.begin());
    const size_t effect_at = size_t(std::max_element(effect.begin(), effect.end(), louder) - effect.begin());
    const bool same_sign = (rendering.music[music_at] < 0) == (effect[effect_at] < 0);
    size_t clipped = 0;
    for (size_t i = 0; i < effect.size(); ++i) {
        const size_t at = music_at - std::min(music_at, effect_at) + i;
        if (at >= rendering.music.size()) break;
        const int sum = rendering.music[at] + 2 * (same_sign ? effect[i] : -effect[i]);
        clipped += std::abs(sum) > 32767;
    }
    std::printf("mix through %s: music peak %d (%.1f dBFS), effects %d %d %d, worst sum %d (%.1f dBFS), "
                "clipped samples %zu\n",
                synthesizer, music, dbfs(music), effects[0], effects[1], effects[2], worst, dbfs(worst), clipped);
    EXPECT_LT(worst, 32767);
    EXPECT_EQ(clipped, 0u);
    EXPECT_NEAR(double(effects[loudest]) / music, balance, 0.2);
}

const std::vector<const char*> EFFECTS = {game::PICKUPSOUNDFILE, game::BADPICKUPSOUNDFILE, game::GAMEOVERSOUNDFILE};

TEST(MixRender, TheMusicAndTheTwoLoudestEffectsAtOnceStayBelowFullScale) {
    // Under FluidSynth the effects were made to peak 1.65 times as high as the music.
    expect_no_clipping(render(read_file(game::MUSICFILE), 1, EFFECTS), "FluidSynth", 1.65);
}

// freepats' own Timidity configuration, which names where its patches are (the build's setting).
constexpr const char* FREEPATS = BRAMBIT_FREEPATS_CFG;

// The browser build's instruments, picked from freepats by the tool the build runs, in a scratch folder
// whose timidity.cfg plays them; "" if the tool failed, having said why.
std::string cut_down_patches() {
    const std::string patches = (test::scratch_folder() / "timidity").string();
    // The configuration names the patches' folder from here, since Timidity takes no blank in it and the
    // clone's own path may have one.
    const std::string patch_dir = std::filesystem::relative(patches).string();
    const std::string pick = std::string("python3 ../tools/timidity_patches.py ") + game::MUSICFILE +
                             " ../web/instruments.txt " + FREEPATS + " '" + patches + "' '" + patch_dir + "' > /dev/null";
    if (std::system(pick.c_str()) != 0) {
        ADD_FAILURE() << pick;
        return "";
    }
    return patches;
}

// The browser build plays the tune through Timidity with the freepats instruments the tune uses, at the
// levels of web/instruments.txt, picked by the tool the browser build runs.
TEST(MixRender, InTheBrowsersSynthesizerToo) {
    if (access(FREEPATS, R_OK) != 0) GTEST_SKIP() << "freepats is not installed";
    const std::string patches = cut_down_patches();
    ASSERT_NE(patches, "");
    // Under Timidity the browser's levels keep the effects 2.2 times as high as the music, as before the
    // sounds were mastered for headroom.
    expect_no_clipping(render(read_file(game::MUSICFILE), 1, EFFECTS, patches + "/timidity.cfg"), "Timidity", 2.2);
}

// The samples of a rendering from the first sound to the last, without the silence the disk driver writes
// while the synthesizer loads and after the tune ends, which depends on how long loading took.
std::vector<int> sounding(const std::vector<int>& samples) {
    const auto first = std::find_if(samples.begin(), samples.end(), [](int s) { return s != 0; });
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [](int s) { return s != 0; }).base();
    return first < last ? std::vector<int>(first, last) : std::vector<int>();
}

// The browser build keeps of each freepats patch only the samples that the tune's notes pick: the tune
// must sound exactly as through the whole patches, at the same levels.
TEST(MixRender, CutDownInstrumentsSoundAsTheWholeOnes) {
    const std::string freepats = FREEPATS;
    if (access(FREEPATS, R_OK) != 0) GTEST_SKIP() << "freepats is not installed";
    const std::string patches = cut_down_patches();
    ASSERT_NE(patches, "");
    // The same instruments and levels, with the patches' folder that freepats' own configuration names.
    std::string whole_dir, line;
    for (std::ifstream in(freepats); std::getline(in, line);) {
        if (line.rfind("dir ", 0) == 0) whole_dir = line;
    }
    ASSERT_NE(whole_dir, "") << freepats << " names no folder";
    std::ifstream cut_cfg(patches + "/timidity.cfg");
    std::getline(cut_cfg, line);
    ASSERT_EQ(line.rfind("dir ", 0), 0u) << "the picked configuration does not start with its folder";
    const std::string whole_cfg = patches + "/whole.cfg";
    std::ofstream(whole_cfg) << whole_dir << "\n" << cut_cfg.rdbuf();

    const std::vector<Uint8> tune = read_file(game::MUSICFILE);
    const Rendering cut = render(tune, 1, {}, patches + "/timidity.cfg");
    const Rendering whole = render(tune, 1, {}, whole_cfg);
    ASSERT_TRUE(cut.finished && whole.finished);
    const std::vector<int> a = sounding(cut.music), b = sounding(whole.music);
    ASSERT_FALSE(b.empty()) << "the whole patches played nothing";
    EXPECT_TRUE(a == b) << "the cut-down patches sound different: " << a.size() << " and " << b.size()
                        << " samples from the first sound to the last";
}

// The game writes its lines at this size; each must fit a 40-pixel row, and the start prompt, drawn from
// x = 80, and the timer, drawn from x = 450, must end inside the window.
TEST_F(AssetsTest, FontFitsTheLinesTheGameWrites) {
    TTF_Font* font = TTF_OpenFont(game::FONTFILE, game::FONTSIZE);
    ASSERT_NE(font, nullptr) << TTF_GetError();
    EXPECT_LE(TTF_FontLineSkip(font), 40);
    struct Line {
        const char* text;
        int x;
    };
    const SDL_Color white = {255, 255, 255, 255};
    for (const Line& line : {Line{"Press p or Space key to start.", 80}, Line{"Time: 30", 450},
                             Line{"Top Score: 9990", 10}}) {
        SDL_Surface* drawn = TTF_RenderText_Blended(font, line.text, white);
        ASSERT_NE(drawn, nullptr) << TTF_GetError();
        std::printf("font: \"%s\" is %d x %d px, ends at x = %d\n", line.text, drawn->w, drawn->h, line.x + drawn->w);
        EXPECT_LE(drawn->h, 40) << line.text;
        EXPECT_LE(line.x + drawn->w, WIDTH) << line.text;
        SDL_FreeSurface(drawn);
    }
    TTF_CloseFont(font);
    const std::vector<Uint8> licence = read_file("DejaVuSans-Bold.LICENSE.txt");
    EXPECT_NE(std::string(licence.begin(), licence.end()).find("Bitstream Vera"), std::string::npos)
        << "the font's licence text is missing";
}

}  // namespace
