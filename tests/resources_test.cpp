#include "resources.h"

#include "support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace game;
namespace fs = std::filesystem;

namespace {

const char* const ASSETS[] = {GAMEOVERSOUNDFILE, PICKUPSOUNDFILE, BADPICKUPSOUNDFILE, MUSICFILE,
                              BASKETFILE,        APPLEFILE,       BURGERFILE,         FONTFILE};

using Bytes = std::vector<char>;

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A copy of the assets folder in which single files can be broken: the rest link back to the real ones.
class AssetFolder {
public:
    AssetFolder() : source_(fs::current_path()) {
        char name[] = "/tmp/brambit-assets-XXXXXX";
        path_ = mkdtemp(name);
        for (const char* asset : ASSETS) fs::create_symlink(source_ / asset, path_ / asset);
    }
    ~AssetFolder() { fs::remove_all(path_); }
    AssetFolder(const AssetFolder&) = delete;
    AssetFolder& operator=(const AssetFolder&) = delete;

    Bytes original(const char* asset) const { return read_bytes(source_ / asset); }
    void remove(const char* asset) const { fs::remove(path_ / asset); }
    void write(const char* asset, const Bytes& bytes) const {
        remove(asset);
        std::ofstream(path_ / asset, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Loads the resources from this folder and exits with status 42 if every step succeeds.
    [[noreturn]] void load() const {
        if (chdir(path_.c_str()) != 0) std::exit(2);
        load_resources();
        std::exit(42);
    }

private:
    fs::path source_;
    fs::path path_;
};

std::string quoted(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '.') out += '\\';
        out += c;
    }
    return out;
}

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
        bytes.resize(bytes.size() / 2);
        folder.write(c.asset, bytes);
        break;
    case Breakage::other_format:
        // A real file of another kind under this name: the basket's BMP for the pictures in PNG, a PNG for the rest.
        folder.write(c.asset, folder.original(fs::path(c.asset).extension() == ".png" ? BASKETFILE : APPLEFILE));
        break;
    }
    EXPECT_EXIT(folder.load(), ::testing::ExitedWithCode(EXIT_FAILURE),
                ::testing::MatchesRegex("brambit: " + quoted(c.asset) + ": [^\n]+\n"));
}

INSTANTIATE_TEST_SUITE_P(EveryAsset, StartUpFailure, ::testing::ValuesIn(all_broken_assets()), case_name);

TEST(StartUpFailureOfTheMediaLayer, NamesThePartThatFailedToStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* variable;
        const char* part;
    } cases[] = {{"SDL_VIDEODRIVER", "video"}, {"SDL_AUDIODRIVER", "audio"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                setenv(c.variable, "no-such-driver", 1);
                load_resources();
                std::exit(42);
            },
            ::testing::ExitedWithCode(EXIT_FAILURE), ::testing::MatchesRegex(std::string("brambit: ") + c.part + ": [^\n]+\n"));
    }
}

Bytes midi(const std::vector<Bytes>& chunks, int format = 1, int tracks = -1, int division = 96) {
    if (tracks < 0) tracks = int(chunks.size());
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, char(format), 0, char(tracks), char(division >> 8), char(division)};
    for (const Bytes& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

Bytes chunk(const char* type, const Bytes& body, int claimed_length = -1) {
    const size_t length = claimed_length < 0 ? body.size() : size_t(claimed_length);
    Bytes out(type, type + 4);
    for (int shift : {24, 16, 8, 0}) out.push_back(char(length >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Two seconds at the default tempo: a long note on channel 1 under a program change and a note on channel 2.
const Bytes NOTES = {0x00, char(0x90), 0x3C, 0x64, char(0x83), 0x00, 0x3C, 0x00, 0x00, char(0xC1), 0x05, 0x00, char(0x91), 0x40, 0x64};
const Bytes END = {0x00, char(0xFF), 0x2F, 0x00};

Bytes with_end(Bytes events) {
    events.insert(events.end(), END.begin(), END.end());
    return events;
}

TEST(MusicFile, LoadsOnlyWhenEveryTrackIsWholeAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Bytes sysex = {0x00, char(0xF0), 0x03, 0x7E, 0x7F, char(0xF7)};
    const Bytes tempo = {0x00, char(0xFF), 0x51, 0x03, 0x07, char(0xA1), 0x20};
    Bytes after_end = with_end(NOTES);
    after_end.insert(after_end.end(), NOTES.begin(), NOTES.end());
    Bytes no_status = {0x00, 0x3C, 0x64};
    Bytes cut_note = {0x00, char(0x90), 0x3C};
    const struct {
        const char* name;
        Bytes file;
        bool loads;
    } cases[] = {
        {"one track with running status", midi({chunk("MTrk", with_end(NOTES))}, 0), true},
        {"tempo, system exclusive and an unknown chunk after the tracks",
         midi({chunk("MTrk", with_end(tempo)), chunk("MTrk", with_end(sysex)), chunk("MTrk", with_end(NOTES)),
               chunk("XFIH", {1, 2, 3})}, 1, 3), true},
        {"no end of track", midi({chunk("MTrk", NOTES)}), false},
        {"events after the end of track", midi({chunk("MTrk", after_end)}), false},
        {"running status with nothing to run on", midi({chunk("MTrk", with_end(no_status))}), false},
        {"a note cut short by the end of its track", midi({chunk("MTrk", cut_note)}), false},
        {"a track longer than the file", midi({chunk("MTrk", with_end(NOTES), 400)}), false},
        {"fewer tracks than the header says", midi({chunk("MTrk", with_end(NOTES))}, 1, 2), false},
        {"two tracks in a single-track file", midi({chunk("MTrk", with_end(NOTES)), chunk("MTrk", END)}, 0), false},
        {"no tracks", midi({}, 1, 0), false},
        {"a division of zero", midi({chunk("MTrk", with_end(NOTES))}, 1, 1, 0), false},
        {"an unknown format", midi({chunk("MTrk", with_end(NOTES))}, 3), false},
    };
    for (const auto& c : cases) {
        AssetFolder folder;
        folder.write(MUSICFILE, c.file);
        if (c.loads) {
            EXPECT_EXIT(folder.load(), ::testing::ExitedWithCode(42), "") << c.name;
        } else {
            EXPECT_EXIT(folder.load(), ::testing::ExitedWithCode(EXIT_FAILURE), "brambit: background\\.mid: ") << c.name;
        }
    }
}

}  // namespace
