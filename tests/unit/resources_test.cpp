#include "resources.h"

#include "draw.h"
#include "checks/checks.h"
#include "files.h"
#include "settings.h"
#include "support.h"
#include "world.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>


#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace game;
using namespace test;
namespace fs = std::filesystem;

namespace {

const char* const ASSETS[] = {GAMEOVERSOUNDFILE, PICKUPSOUNDFILE, BADPICKUPSOUNDFILE, MUSICFILE,
                              BASKETFILE,        APPLEFILE,       BURGERFILE,         FONTFILE};

// A copy of the assets folder in which single files can be broken. Copies rather than links, so that the
// loading process, which drops to nobody when run as root, can read them wherever the real ones are.
class AssetFolder {
public:
    AssetFolder() : source_(fs::current_path()) {
        std::string name = (scratch_folder() / "brambit-assets-XXXXXX").string();
        path_ = mkdtemp(name.data());
        for (const char* asset : ASSETS) fs::copy_file(source_ / asset, path_ / asset);
    }
    ~AssetFolder() { fs::remove_all(path_); }
    AssetFolder(const AssetFolder&) = delete;
    AssetFolder& operator=(const AssetFolder&) = delete;

    Bytes original(const char* asset) const { return read_bytes(source_ / asset); }
    fs::path at(const char* asset) const { return path_ / asset; }
    void remove(const char* asset) const { fs::remove(path_ / asset); }
    void write(const char* asset, const Bytes& bytes) const {
        remove(asset);
        write_bytes(path_ / asset, bytes);
    }
    // Loads the resources from this folder and exits with status 42 if every step succeeds.
    // As root, which reads every file whatever its permissions, the loading process first becomes nobody.
    [[noreturn]] void load() const {
        if (chdir(path_.c_str()) != 0) std::exit(2);
        if (geteuid() == 0) {
            fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
            if (setgid(65534) != 0 || setuid(65534) != 0) std::exit(3);
        }
        load_resources();
        std::exit(42);
    }

private:
    fs::path source_;
    fs::path path_;
};

TEST(Rect, OverlapsOnlyWhenTheyShareAPixel) {
    const Rect basket = {300, 740, 100, 50};
    const struct {
        Rect other;
        bool overlaps;
    } cases[] = {
        {{300, 740, 100, 50}, true},  {{350, 760, 10, 10}, true},   {{250, 700, 300, 200}, true},
        {{260, 700, 41, 41}, true},   {{399, 789, 40, 40}, true},   {{260, 700, 40, 40}, false},
        {{400, 740, 40, 40}, false},  {{300, 790, 40, 40}, false},  {{300, 700, 40, 40}, false},
        {{-40, -40, 40, 40}, false},  {{400, 790, 40, 40}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.other.overlaps(basket), c.overlaps) << c.other.x << ", " << c.other.y << " " << c.other.width;
        EXPECT_EQ(basket.overlaps(c.other), c.overlaps) << c.other.x << ", " << c.other.y << " " << c.other.width;
    }
    Rect moved = basket;
    moved.move(-5, 3);
    EXPECT_EQ(moved.x, 295);
    EXPECT_EQ(moved.y, 743);
    moved.place(-10, -60);
    EXPECT_EQ(moved.x, -10);
    EXPECT_EQ(moved.y, -60);
    EXPECT_EQ(moved.width, 100);
}

TEST(Resources, WindowIsNamedSizedAndHidesThePointer) {
    test::load_resources_once();
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_window), "Brambit");
    EXPECT_EQ(window->w, 600);
    EXPECT_EQ(window->h, 800);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl_window) & (SDL_WINDOW_RESIZABLE | SDL_WINDOW_FULLSCREEN));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(basket_rect.width, basket_image->w);
    EXPECT_EQ(basket_rect.height, basket_image->h);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
}

TEST(Resources, ScoreLinesStandFortyPixelsApartAndFitTheirRows) {
    test::load_resources_once();
    int line_height = 0;
    TTF_SizeText(font, "Score: -0123456789", nullptr, &line_height);
    EXPECT_LE(line_height, 40);

    const struct {
        int score, top_score;
    } cases[] = {{0, 0}, {-40, 0}, {1234567, 60}, {-1234567, 1234567}};
    int width_of_zero = 0, width_of_minus_forty = 0;
    for (const auto& c : cases) {
        clear_window();
        draw_scores(c.score, c.top_score);
        EXPECT_TRUE(test::has_text(10, 0, 600, 40)) << c.score;
        EXPECT_TRUE(test::has_text(10, 40, 600, 80)) << c.score;
        EXPECT_FALSE(test::has_text(0, 80, 600, 800)) << c.score;
        EXPECT_FALSE(test::has_text(0, 0, 10, 80)) << c.score;
        if (c.score == 0) width_of_zero = test::text_right_edge(10, 0, 600, 38);
        if (c.score == -40) width_of_minus_forty = test::text_right_edge(10, 0, 600, 38);
    }
    // "-40" reaches further than "0": the sign and both digits are drawn.
    int zero = 0, minus_forty = 0;
    TTF_SizeText(font, "0", &zero, nullptr);
    TTF_SizeText(font, "-40", &minus_forty, nullptr);
    EXPECT_NEAR(width_of_minus_forty - width_of_zero, minus_forty - zero, 3);
}

TEST(Resources, DrawTextPutsTheTopLeftCornerAtTheRoundedPoint) {
    test::load_resources_once();
    int width = 0, height = 0;
    TTF_SizeText(font, "Zovoreri", &width, &height);
    for (double y : {100.0, 100.4, 100.6}) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 600, 300, 32, SDL_PIXELFORMAT_RGB888);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
        drawText("Zovoreri", font, surface, 180.4, y);
        int top = -1, left = 600;
        for (int row = 0; row < 300 && top < 0; ++row) {
            for (int x = 0; x < 600; ++x) {
                if (test::pixel(surface, x, row).r < 128) {
                    top = row;
                    break;
                }
            }
        }
        for (int row = 0; row < 300; ++row) {
            for (int x = 0; x < left; ++x) {
                if (test::pixel(surface, x, row).r < 128) left = x;
            }
        }
        // The glyphs start a little inside the rendered box; the box itself starts at the rounded point.
        const int box_top = int(std::lround(y));
        EXPECT_GE(top, box_top) << y;
        EXPECT_LT(top, box_top + height / 2) << y;
        EXPECT_GE(left, 180) << y;
        EXPECT_LT(left, 180 + 8) << y;
        SDL_FreeSurface(surface);
    }
}

TEST(ResourcesExit, TerminateEndsTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::load_resources_once();
            Mix_PlayChannel(-1, pick_up_sound, 0);
            Mix_PlayMusic(music, -1);
            game::terminate();
        },
        ::testing::ExitedWithCode(0), "");
}

enum class Breakage { missing, empty, truncated, other_format };

struct BrokenAsset {
    const char* asset;
    Breakage breakage;
};

void PrintTo(const BrokenAsset& c, std::ostream* out) {
    *out << c.asset << " broken in way " << int(c.breakage);
}

std::string case_name(const ::testing::TestParamInfo<BrokenAsset>& info) {
    static const char* const breakages[] = {"missing", "empty", "truncated", "other_format"};
    std::string name = std::string(info.param.asset) + "_" + breakages[int(info.param.breakage)];
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::vector<BrokenAsset> all_broken_assets() {
    std::vector<BrokenAsset> cases;
    for (const char* asset : ASSETS) {
        for (Breakage b : {Breakage::missing, Breakage::empty, Breakage::truncated, Breakage::other_format}) {
            cases.push_back({asset, b});
        }
    }
    return cases;
}

class StartUpFailure : public ::testing::TestWithParam<BrokenAsset> {};

TEST_P(StartUpFailure, EndsWithFailureStatusAndOneLineNamingTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BrokenAsset c = GetParam();
    AssetFolder folder;
    Bytes bytes = folder.original(c.asset);
    switch (c.breakage) {
    case Breakage::missing:
        folder.remove(c.asset);
        break;
    case Breakage::empty:
        folder.write(c.asset, {});
        break;
    case Breakage::truncated:
        // A sound cut in its samples plays to its end, as a streamed one does; cut in its format, it cannot.
        bytes.resize(fs::path(c.asset).extension() == ".wav" ? 24 : bytes.size() / 2);
        folder.write(c.asset, bytes);
        break;
    case Breakage::other_format:
        // A real file of another kind under this name: the basket's BMP for the pictures in PNG, a PNG for the rest.
        folder.write(c.asset, folder.original(fs::path(c.asset).extension() == ".png" ? BASKETFILE : APPLEFILE));
        break;
    }
    EXPECT_EXIT(folder.load(), ::testing::ExitedWithCode(EXIT_FAILURE),
                ::testing::MatchesRegex("brambit: " + regex_quoted(c.asset) + ": [^\n]+\n"));
}

INSTANTIATE_TEST_SUITE_P(EveryAsset, StartUpFailure, ::testing::ValuesIn(all_broken_assets()), case_name);

TEST(StartUpFailureOfTheMediaLayer, NamesThePartThatFailedToStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* variable;
        const char* line;
    } cases[] = {{"SDL_VIDEODRIVER", "video: [^\n]+"}, {"SDL_AUDIODRIVER", "audio: no sound device could be opened: [^\n]+"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                setenv(c.variable, "no-such-driver", 1);
                load_resources();
                std::exit(42);
            },
            ::testing::ExitedWithCode(EXIT_FAILURE), ::testing::MatchesRegex(std::string("brambit: ") + c.line + "\n"));
    }
}

// Where no display opens, SDL falls back to drawing off-screen; only a test may want that.
TEST(StartUpWithoutADisplay, FailsAtTheVideoStepUnlessAHeadlessDriverIsAskedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* asked_for;
        int status;
        const char* output;
    } cases[] = {
        {nullptr, EXIT_FAILURE, "brambit: video: no X or Wayland display could be opened\n"},
        {"", EXIT_FAILURE, "brambit: video: no X or Wayland display could be opened\n"},
        {"offscreen", 42, ""},
        {"dummy", 42, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked_for ? c.asked_for : "no driver named");
        if (c.status == EXIT_FAILURE && fs::exists("/dev/dri")) {
            // A graphics card lets SDL open a display on the console.
            continue;
        }
        EXPECT_EXIT(
            {
                unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
                unsetenv("XDG_RUNTIME_DIR");
                if (c.asked_for) {
                    setenv("SDL_VIDEODRIVER", c.asked_for, 1);
                } else {
                    unsetenv("SDL_VIDEODRIVER");
                }
                load_resources();
                std::exit(42);
            },
            ::testing::ExitedWithCode(c.status), ::testing::MatchesRegex(c.output));
    }
}

// A fair tune with every kind of event loads; the file checks' own test reads the grammar case by case.
TEST(MusicFile, AFairTuneOfEveryKindOfEventLoads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Bytes sysex = {0x00, char(0xF0), 0x03, 0x7E, 0x7F, char(0xF7)};
    AssetFolder folder;
    folder.write(MUSICFILE, midi({chunk("MTrk", with_end(tempo(500000))), chunk("MTrk", with_end(sysex)),
                                  chunk("MTrk", with_end(NOTES)), chunk("XFIH", {1, 2, 3})}, 1, 3));
    EXPECT_EXIT(folder.load(), ::testing::ExitedWithCode(42), "");
}

// Seconds a failing start-up may take before the child counts as blocked: a blocking open or read never
// ends, while a refusal takes milliseconds even on a machine loaded far beyond its cores.
constexpr unsigned BLOCKEDSECONDS = 20;

// Loads from the folder in a child process, which must fail with one line naming the asset and matching
// reason, and never block: the alarm kills a child that waits, which then did not exit with the status.
// How quickly start-up fails is make bench's to measure, not this test's.
void expect_quick_failure(const AssetFolder& folder, const char* asset, const std::string& reason,
                          const std::string& label) {
    EXPECT_EXIT(
        {
            alarm(BLOCKEDSECONDS);
            folder.load();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        ::testing::MatchesRegex("brambit: " + regex_quoted(asset) + ": " + reason + "\n"))
        << label;
}

enum class Swap { folder, fifo, dev_zero, unreadable, gone, dangling };

// What a curious player might put in an asset's place: nothing may block, crash or eat memory.
TEST(HostileFile, EveryAssetSwappedForSomethingUnreadableEndsStartUpAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        Swap swap;
        std::string reason;
    } swaps[] = {
        {Swap::folder, "not a regular file but a folder"},
        {Swap::fifo, "not a regular file but a pipe"},
        {Swap::dev_zero, "not a regular file but a device"},
        {Swap::unreadable, "no permission to read it"},
        {Swap::gone, "not found in " + regex_quoted(scratch_folder().string()) +
                         "/brambit-assets-[^/]+ \\(the game opens its files from the folder it is started in\\)"},
        {Swap::dangling, "it is a link to nothing: what it points to is not there"},
    };
    for (const char* asset : ASSETS) {
        for (const auto& c : swaps) {
            AssetFolder folder;
            const Bytes bytes = folder.original(asset);
            folder.remove(asset);
            const fs::path at = folder.at(asset);
            switch (c.swap) {
            case Swap::folder:
                fs::create_directory(at);
                break;
            case Swap::fifo:
                ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
                break;
            case Swap::dev_zero:
                fs::create_symlink("/dev/zero", at);
                break;
            case Swap::unreadable:
                folder.write(asset, bytes);
                fs::permissions(at, fs::perms::none);
                break;
            case Swap::gone:
                break;
            case Swap::dangling:
                // Relative, so that the loading process, dropped to nobody, can follow it from a clone under /root.
                fs::create_symlink("nothing", at);
                break;
            }
            expect_quick_failure(folder, asset, c.reason, std::string(asset) + " " + std::to_string(int(c.swap)));
        }
    }
}

// Files that once hung the audio thread, played in silence or asked for gigabytes, each refused by name.
TEST(HostileFile, FilesThatClaimWhatTheySynthesizerOrDecoderCannotDoEndStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<Bytes> many_tracks(129, chunk("MTrk", with_end(NOTES)));
    const Bytes half_second = {0x00, char(0x90), 0x3C, 0x64, 0x60, 0x3C, 0x00};
    const struct {
        const char* name;
        const char* asset;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"129 tracks", MUSICFILE, midi(many_tracks), "it has more tracks than the synthesizer plays.*"},
        {"half a second", MUSICFILE, midi({chunk("MTrk", with_end(half_second))}), "the tune lasts less than a second"},
        {"3000 notes at once", MUSICFILE, midi({chunk("MTrk", with_end(burst(3000)))}),
         "it starts more notes at once than the synthesizer can voice"},
        {"30000 GM System On at one tick under 16 notes", MUSICFILE,
         midi({chunk("MTrk", with_end(flood(GM_SYSTEM_ON, 30000, 16)))}), "it changes more at once than the synthesizer can take"},
#ifdef BRAMBIT_HAVE_FLUIDSYNTH
        {"64 notes of the strings, five voices each", MUSICFILE, midi({chunk("MTrk", with_end(cat(program(48), burst(64))))}),
         "it sounds more voices at once than the synthesizer has, with the soundfont's instruments"},
#endif
        {"a sound of 24696 bytes at 8 Hz", PICKUPSOUNDFILE, wav(8, 1, 16, 24696), "the sound would last longer.*"},
        {"a 1 kB sound whose first format says 1 Hz", BADPICKUPSOUNDFILE,
         riff_wave({riff_chunk("fmt ", wav_format(1, 1, 16)), riff_chunk("fmt ", wav_format(44100, 1, 16)),
                    riff_chunk("data", Bytes(1000))}),
         "the sound has two format chunks"},
        {"a 54-byte BMP claiming 20000 x 20000", BASKETFILE, bmp(20000, 20000, 32, {}), ".*size beyond.*"},
        {"a BMP whose rows are missing", BASKETFILE, bmp(100, 50, 32, Bytes(400)), "the pixel rows are cut short"},
        {"a PNG claiming 60000 x 60000", APPLEFILE, png(60000, 60000, {png_chunk("IDAT", {0, 0, 0, 0})}), ".*size beyond.*"},
        {"a PNG claiming 5000 x 1", BURGERFILE, png(5000, 1, {png_chunk("IDAT", {0, 0, 0, 0})}), ".*size beyond.*"},
        // Once libpng's own line came first, then the game's "Error reading the PNG file."; or SDL_image drew the
        // picture after libpng's warning.
        {"a PNG with a row filter of 5", APPLEFILE, png_with_byte(png(2, 2, {png_chunk("IDAT", zlib_stored(Bytes(18, 0)))}), "IDAT", 7, 5),
         "the PNG decoder finds it damaged: bad adaptive filter value"},
        {"a PNG whose image data fails its zlib checksum", BURGERFILE,
         png_with_byte(png(2, 2, {png_chunk("IDAT", zlib_stored(Bytes(18, 0)))}), "IDAT", 28, 0x55),
         "the PNG decoder finds it damaged: IDAT: incorrect data check"},
    };
    for (const auto& c : cases) {
        AssetFolder folder;
        folder.write(c.asset, c.file);
        expect_quick_failure(folder, c.asset, c.reason, c.name);
    }
}

// Players in the wild play a WAV file whose RIFF header claims more than the file holds when its chunks
// are whole; so does the game, every sample of it.
TEST(SoundFile, ARiffSizeOverTheFileStillPlaysEverySample) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AssetFolder folder;
    Bytes sound = folder.original(PICKUPSOUNDFILE);
    const Bytes original = sound;
    const uint32_t claimed = uint32_t(sound.size() + 4000);
    for (int i = 0; i < 4; ++i) sound[size_t(4 + i)] = char(claimed >> 8 * i);
    folder.write(PICKUPSOUNDFILE, sound);
    EXPECT_EXIT(
        {
            if (chdir(folder.at(PICKUPSOUNDFILE).parent_path().c_str()) != 0) std::exit(2);
            load_resources();
            Mix_Chunk* whole = Mix_LoadWAV_RW(SDL_RWFromConstMem(original.data(), int(original.size())), 1);
            const bool same = whole && whole->alen == pick_up_sound->alen &&
                              std::memcmp(whole->abuf, pick_up_sound->abuf, whole->alen) == 0;
            if (whole) Mix_FreeChunk(whole);
            std::exit(same ? 42 : 43);
        },
        ::testing::ExitedWithCode(42), "");
}

TEST(HostileFile, AFontWithoutTheDigitsEndsStartUpNamingThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AssetFolder folder;
    folder.write(FONTFILE, font_without(folder.original(FONTFILE), '0', '9'));
    expect_quick_failure(folder, FONTFILE, "the font has no glyph for \".*0123456789.*\", which the game draws",
                         "no digits");
}

// Found with fonts made by an outside generator: every text invisible, or drawn in giant overlapping letters.
TEST(HostileFile, AFontThatWouldShowNothingOrOverlapEndsStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        Bytes (*make)(Bytes);
        const char* reason;
    } cases[] = {
        {"no outlines", font_without_outlines, "the font draws nothing for \"[^\"]+\": its glyphs have no outlines"},
        {"outlines four times its lines", [](Bytes font) { return font_with_outlines_scaled(std::move(font), 4); },
         "the font's outlines for \"[^\"]+\" are far larger than its lines, so its text would overlap"},
    };
    for (const auto& c : cases) {
        AssetFolder folder;
        folder.write(FONTFILE, c.make(folder.original(FONTFILE)));
        expect_quick_failure(folder, FONTFILE, c.reason, c.name);
    }
}

// Found by fuzzing: a font whose glyphs come out a hundred times too large asked for gigabytes to draw a line.
TEST(HostileFile, AFontThatDrawsHugeEndsStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AssetFolder folder;
    folder.write(FONTFILE, font_with_em(folder.original(FONTFILE), 16));
    expect_quick_failure(folder, FONTFILE, "the font draws its characters far too large", "em of 16 units");
}

// The tune was made for one soundfont; another package may make the system's default a far larger one with
// other instruments (fluid-soundfont-gm does), and where the game's is installed that default is not taken.
TEST(Music, PlaysWithTheGamesSoundfontWhereverItIsInstalled) {
    SDL_RWops* installed = SDL_RWFromFile(SOUNDFONTFILE, "rb");
    if (!installed) GTEST_SKIP() << SOUNDFONTFILE << " is not installed";
    SDL_RWclose(installed);
    test::load_resources_once();
    ASSERT_NE(Mix_GetSoundFonts(), nullptr);
    EXPECT_STREQ(Mix_GetSoundFonts(), SOUNDFONTFILE);
}

// Without the game's soundfont (here a file that is none in its place, in a mount namespace of the child's
// own), the system's default plays the tune.
TEST(Music, PlaysTheSystemsDefaultSoundfontWithoutTheGames) {
    // The default that Debian's mixer takes, where another package than the game's provides it.
    const char* const system_default = "/usr/share/sounds/sf3/default-GM.sf3";
    std::error_code error;
    const fs::path provided = fs::canonical(system_default, error);
    if (error || provided == fs::canonical(SOUNDFONTFILE, error) || error) {
        GTEST_SKIP() << "no soundfont other than " << SOUNDFONTFILE << " is the system's default";
    }
    if (geteuid() != 0) GTEST_SKIP() << "hiding the installed soundfont takes a mount namespace, which needs root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AssetFolder folder;
    folder.write("empty.sf2", {});
    const std::string empty = folder.at("empty.sf2").string();
    EXPECT_EXIT(
        {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(empty.c_str(), SOUNDFONTFILE, nullptr, MS_BIND, nullptr) != 0) {
                std::exit(3);
            }
            if (chdir(folder.at(MUSICFILE).parent_path().c_str()) != 0) std::exit(2);
            load_resources();
            const char* playing = Mix_GetSoundFonts();
            std::exit(playing && std::string(playing) == system_default ? 42 : 43);
        },
        ::testing::ExitedWithCode(42), "");
}

#ifdef BRAMBIT_HAVE_FLUIDSYNTH
// A tune that asks for a bank and a drum kit the soundfont lacks makes the synthesizer warn on every repeat;
// the start-up check hears it out, and the game's stderr stays empty while the tune repeats.
TEST(Music, RepeatsWithoutAWordFromTheSynthesizer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AssetFolder folder;
    folder.write(MUSICFILE, midi({chunk("MTrk", with_end(cat(Bytes{0x00, char(0xB0), 0x00, 0x05, 0x00, char(0xC0), 0x05,
                                                                   0x00, char(0xC9), 0x01, 0x00, char(0x99), 0x24, 0x64},
                                                             NOTES)))}));
    EXPECT_EXIT(
        {
            if (chdir(folder.at(MUSICFILE).parent_path().c_str()) != 0) std::exit(2);
            load_resources();
            Mix_PlayMusic(music, -1);
            // The tune lasts two seconds: this hears it begin three times.
            SDL_Delay(4500);
            std::exit(42);
        },
        ::testing::ExitedWithCode(42), ::testing::MatchesRegex(""));
}

// The mixer takes its list of soundfonts apart at ';', and on a POSIX system at ':' too, and plays with
// whichever of them loads: so does the game, with the player's list forced over its own soundfont, and
// without a word on stderr for the one that is not there. Timidity, with no patches, cannot stand in.
TEST(Music, PlaysWithAListOfSoundfontsApartBySemicolonsOrColons) {
    if (!is_soundfont(SOUNDFONTFILE)) GTEST_SKIP() << SOUNDFONTFILE << " is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AssetFolder folder;
    for (const char* separator : {";", ":"}) {
        const std::string list = std::string("/nonexistent/General-MIDI.sf2") + separator + SOUNDFONTFILE;
        const ScopedEnv force("SDL_FORCE_SOUNDFONTS", "1");
        const ScopedEnv soundfonts("SDL_SOUNDFONTS", list.c_str());
        const ScopedEnv timidity("TIMIDITY_CFG", "/nonexistent/timidity.cfg");
        EXPECT_EXIT(folder.load(), ::testing::ExitedWithCode(42), ::testing::MatchesRegex("")) << list;
    }
}

TEST(HostileFile, NoSoundfontIsNamedWithThePackageThatProvidesOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AssetFolder folder;
    // Where the mixer is told to look: nowhere, or at an empty file in the soundfont's place.
    const fs::path empty = folder.at("empty.sf2");
    std::ofstream{empty};
    // The child that loads runs the test again, with a folder of its own: its name is matched, not known.
    const struct {
        std::string path;
        std::string pattern;
    } cases[] = {{"/nonexistent/General-MIDI.sf2", "/nonexistent/General-MIDI\\.sf2"},
                 {empty.string(), regex_quoted(scratch_folder().string()) + "/brambit-assets-[^/]+/empty\\.sf2"}};
    for (const auto& c : cases) {
        const ScopedEnv force("SDL_FORCE_SOUNDFONTS", "1");
        const ScopedEnv soundfonts("SDL_SOUNDFONTS", c.path);
        const ScopedEnv timidity("TIMIDITY_CFG", "/nonexistent/timidity.cfg");
        expect_quick_failure(folder, MUSICFILE,
                             "no General MIDI soundfont to play it with \\(looked for " + c.pattern +
                                 "\\); install one, for example the package timgm6mb-soundfont",
                             c.path);
    }
}
#endif

// In the child: loads from the folder, draws the picture at the window's top-left corner and exits with 42
// if the window then looks right, 43 if not.
template <typename Check>
[[noreturn]] void draw_in_corner_and_exit(const AssetFolder& folder, SDL_Surface* const& picture, Check looks_right) {
    if (chdir(folder.at(APPLEFILE).parent_path().c_str()) != 0) std::exit(2);
    load_resources();
    clear_window();
    SDL_Rect at = {0, 0, 0, 0};
    SDL_BlitSurface(picture, nullptr, window, &at);
    std::exit(looks_right() ? 42 : 43);
}

// A plain 32-bit BMP's fourth byte is unused; one stray value there must not make the basket invisible.
TEST(HostileFile, APlain32BitBasketIsDrawnOpaqueWhateverItsFourthBytes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Bytes pixels;
    for (int i = 0; i < 8 * 4; ++i) pixels.insert(pixels.end(), {char(0x20), char(0x40), char(0xC0), char(i == 5)});
    AssetFolder folder;
    folder.write(BASKETFILE, bmp(8, 4, 32, pixels));
    auto opaque = [] { return window_pixel(3, 2) == Rgb{0xC0, 0x40, 0x20}; };
    EXPECT_EXIT(draw_in_corner_and_exit(folder, basket_image, opaque), ::testing::ExitedWithCode(42), "");
}

// libpng warns of a damaged chunk the picture does not need, onto stderr, if SDL_image is handed it.
TEST(HostileFile, APngWithADamagedTextChunkIsDrawnWithoutAWordFromLibpng) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Bytes text = png_chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'});
    text.back() = char(text.back() ^ 1);
    Bytes pixels;
    for (int i = 0; i < 2; ++i) pixels = cat(pixels, Bytes{0, char(200), 0, 0, char(255), char(200), 0, 0, char(255)});
    AssetFolder folder;
    folder.write(APPLEFILE, png(2, 2, {text, png_chunk("IDAT", zlib_stored(pixels))}));
    auto red = [] { return window_pixel(1, 1) == Rgb{200, 0, 0}; };
    EXPECT_EXIT(draw_in_corner_and_exit(folder, apple_image, red), ::testing::ExitedWithCode(42), ::testing::MatchesRegex(""));
}

// SDL_image 2.6 draws a grey PNG with a transparent grey in wrong colours, and opaque.
TEST(HostileFile, AGreyPngWithATransparentGreyIsDrawnInItsGreysAndSeeThrough) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AssetFolder folder;
    folder.write(APPLEFILE, grey_png({{0, char(128), char(255), 60}, {60, 60, 60, 60}}, 60));
    // Row 0 is 0, 128, 255, 60; the grey 60 is the transparent one.
    auto greys = [] {
        return window_pixel(0, 0) == Rgb{0, 0, 0} && window_pixel(1, 0) == Rgb{128, 128, 128} &&
               window_pixel(2, 0) == Rgb{255, 255, 255} && window_pixel(3, 0) == BACKGROUND;
    };
    EXPECT_EXIT(draw_in_corner_and_exit(folder, apple_image, greys), ::testing::ExitedWithCode(42), "");
}

}  // namespace
