#include "apples.h"

#include "play.h"
#include "resources.h"
#include "settings.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace game;

namespace {

class FallingItems : public ::testing::Test {
protected:
    test::SimulatedWorld world;

    void SetUp() override {
        test::load_resources_once();
        test::drain_events();
        main_clock = world.steady - 1.0;
        Mix_HaltChannel(-1);
        start_game();
    }
    void TearDown() override {
        reset_apples();
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
    }

    // Makes an item of the given kind and size with its top-left corner at (x, y), falling at speed.
    FallingItem& make(bool apple, int size, int x, int y, int speed = 4) {
        world.script = {size, apple ? 1 : 0, 0, speed};
        spawn_apple();
        apples.back().rect.place(x, y);
        return apples.back();
    }

    static int playing(Mix_Chunk* sound) {
        int channels = 0;
        for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel) {
            if (Mix_Playing(channel) && Mix_GetChunk(channel) == sound) ++channels;
        }
        return channels;
    }
};

TEST_F(FallingItems, DrawsSizeKindLeftEdgeAndSpeedInThatOrder) {
    world.script = {45, 1, 123, 7};
    spawn_apple();
    const std::vector<std::pair<int, int>> ranges = {{40, 60}, {0, 1}, {0, 600 - 45}, {4, 8}};
    EXPECT_EQ(world.draws, ranges);
    ASSERT_EQ(apples.size(), 1u);
    const FallingItem& item = apples[0];
    EXPECT_EQ(item.rect.x, 123);
    EXPECT_EQ(item.rect.y, -45);
    EXPECT_EQ(item.rect.width, 45);
    EXPECT_EQ(item.rect.height, 45);
    EXPECT_EQ(item.speed, 7);
    EXPECT_EQ(item.size, 45);
    EXPECT_EQ(item.image, apple_image);
    EXPECT_EQ(item.surface->w, 45);
    EXPECT_EQ(item.surface->h, 45);

    world.script = {60, 0, 540, 4};
    spawn_apple();
    EXPECT_EQ(apples[1].image, burger_image);
}

TEST_F(FallingItems, FirstItemsComeOnFramesTwentyAndFortyAndFirstShowTheirLowestRows) {
    for (int frame = 1; frame <= 40; ++frame) {
        // The spawn's draws come before that frame's jitter draws.
        if (frame == 20) world.script = {50, 1, 100, 4};
        if (frame == 40) world.script = {40, 0, 300, 8};
        play_frame(0);
        const size_t expected = frame < 20 ? 0 : frame < 40 ? 1 : 2;
        ASSERT_EQ(apples.size(), expected) << "after frame " << frame;
        if (frame == 20) {
            EXPECT_EQ(apples[0].rect.y, 4 - 50);
        }
    }
    EXPECT_EQ(apples[1].rect.y, 8 - 40);
    EXPECT_EQ(apples[0].rect.y, 4 - 50 + 20 * 4);
}

TEST_F(FallingItems, EachItemJittersByAtMostOnePixelAndFallsAtItsSpeed) {
    make(true, 50, 100, 0, 6);
    make(false, 50, 300, 0, 4);
    world.script = {-1, 1};
    move_apples();
    EXPECT_EQ(apples[0].rect.x, 99);
    EXPECT_EQ(apples[0].rect.y, 6);
    EXPECT_EQ(apples[1].rect.x, 301);
    EXPECT_EQ(apples[1].rect.y, 4);
    EXPECT_EQ(world.draws.back(), (std::pair<int, int>{-1, 1}));
}

TEST_F(FallingItems, OnlyItemsWhoseTopEdgeIsBelowTheWindowAreRemoved) {
    for (int y : {801, 800, 900, 799, 801}) make(true, 40, 10, y);
    remove_fallen_apples();
    std::vector<int> kept;
    for (const FallingItem& item : apples) kept.push_back(item.rect.y);
    EXPECT_EQ(kept, (std::vector<int>{800, 799}));
}

TEST_F(FallingItems, ItemsPastASideEdgeFallOnUntilTheyLeaveTheBottom) {
    make(true, 40, -30, 700, 8);
    make(false, 40, 595, 700, 8);
    for (int frame = 0; frame < 12; ++frame) {
        world.script = {-1, 1};
        move_apples();
        remove_fallen_apples();
    }
    ASSERT_EQ(apples.size(), 2u);
    EXPECT_EQ(apples[0].rect.x, -42);
    EXPECT_EQ(apples[1].rect.x, 607);
    EXPECT_EQ(apples[0].rect.y, 796);
    world.script = {0, 0};
    move_apples();
    remove_fallen_apples();
    EXPECT_TRUE(apples.empty());
}

TEST_F(FallingItems, PointsAreTheSizeRoundedDownToTensAddedForApplesTakenForBurgers) {
    const struct {
        int size;
        int points;
    } cases[] = {{40, 40}, {45, 40}, {49, 40}, {50, 50}, {59, 50}, {60, 60}};
    for (const auto& c : cases) {
        for (bool apple : {true, false}) {
            score = 0;
            make(apple, c.size, basket_rect.x, basket_rect.y);
            catch_apples();
            EXPECT_EQ(score, apple ? c.points : -c.points) << (apple ? "apple " : "burger ") << c.size;
            EXPECT_TRUE(apples.empty());
        }
    }
}

TEST_F(FallingItems, ItemsThatOnlyTouchTheBasketAreNotCaught) {
    const Rect b = basket_rect;
    const struct {
        const char* name;
        int x, y;
        bool caught;
    } cases[] = {
        {"touching the left side", b.x - 40, b.y, false},
        {"touching the right side", b.x + b.width, b.y, false},
        {"touching the top", b.x, b.y - 40, false},
        {"touching the bottom", b.x, b.y + b.height, false},
        {"touching a corner", b.x - 40, b.y - 40, false},
        {"one pixel into the left side", b.x - 39, b.y, true},
        {"one pixel into the top", b.x + 10, b.y - 39, true},
        {"one pixel into the right side", b.x + b.width - 1, b.y, true},
    };
    for (const auto& c : cases) {
        score = 0;
        reset_apples();
        make(true, 40, c.x, c.y);
        catch_apples();
        EXPECT_EQ(apples.empty(), c.caught) << c.name;
        EXPECT_EQ(score, c.caught ? 40 : 0) << c.name;
    }
}

TEST_F(FallingItems, EveryItemOverTheBasketIsCaughtInOneFrameEachWithItsSound) {
    make(true, 50, basket_rect.x, basket_rect.y);
    make(false, 45, basket_rect.x + 20, basket_rect.y);
    make(true, 60, 0, 0);
    make(true, 40, basket_rect.x + 40, basket_rect.y + 10);
    catch_apples();
    EXPECT_EQ(score, 50 - 40 + 40);
    ASSERT_EQ(apples.size(), 1u);
    EXPECT_EQ(apples[0].size, 60);
    EXPECT_EQ(playing(pick_up_sound), 2);
    EXPECT_EQ(playing(bad_pick_up_sound), 1);
}

TEST_F(FallingItems, ACaughtItemIsDrawnInItsFrameAndGoneFromTheNext) {
    // Falling 4 a frame, its bottom edge passes the basket's top in this frame.
    FallingItem& item = make(true, 50, basket_rect.x + 10, basket_rect.y - 53, 4);
    const SDL_Point p = test::opaque_point(item.surface.get());
    const test::Rgb colour = test::pixel(item.surface.get(), p.x, p.y);
    world.script = {0};
    play_frame(0);
    EXPECT_TRUE(apples.empty());
    EXPECT_EQ(score, 50);
    EXPECT_EQ(test::window_pixel(basket_rect.x + 10 + p.x, basket_rect.y - 49 + p.y), colour);
    // The score line of this frame still shows 0; the next one shows the catch.
    const int score_line_end = test::text_right_edge(10, 0, 440, 38);
    play_frame(0);
    EXPECT_GT(test::text_right_edge(10, 0, 440, 38), score_line_end);
}

TEST_F(FallingItems, ACatchInTheLastFrameCountsInTheGamesScore) {
    int sleeps = 0;
    world.on_sleep = [&] {
        if (++sleeps != 100) return;
        // After this wait one frame is left: the item lands on the basket in it.
        world.wall = t_end - 1.5 / FPS;
        reset_apples();
        apple_add_counter = 0;
        make(true, 60, basket_rect.x, basket_rect.y - 62, 4);
    };
    EXPECT_EQ(play_game(0), 60);
    EXPECT_EQ(sleeps, 101);
}

TEST_F(FallingItems, AWholeGameNeverHoldsMoreThanElevenItemsAndIsRepeatedExactlyBySeed) {
    auto play_seeded_game = [](unsigned seed) {
        test::SimulatedWorld seeded(seed);
        size_t most = 0;
        seeded.on_sleep = [&] { most = std::max(most, apples.size()); };
        main_clock = seeded.steady - 1.0;
        const int final_score = play_game(0);
        EXPECT_LE(most, 11u);
        EXPECT_GE(most, 4u);
        return std::make_pair(final_score, seeded.draws);
    };
    // The basket stays put, so the burgers and apples that land on it decide the score.
    const auto first = play_seeded_game(7);
    const auto again = play_seeded_game(7);
    const auto other = play_seeded_game(8);
    EXPECT_EQ(first, again);
    EXPECT_NE(first.second, other.second);
}

TEST_F(FallingItems, SqueezedPictureSamplesPixelsAndKeepsTheirTransparency) {
    // Three columns of one colour, wholly clear, half clear and opaque: sampled, not smoothed, each stays
    // as it was.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormat(0, 3, 1, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(source, nullptr);
    const Uint32 columns[3] = {SDL_MapRGBA(source->format, 200, 10, 10, 0), SDL_MapRGBA(source->format, 200, 10, 10, 128),
                               SDL_MapRGBA(source->format, 200, 10, 10, 255)};
    SDL_memcpy(source->pixels, columns, sizeof columns);
    SDL_Surface* real_apple = apple_image;
    apple_image = source;
    FallingItem& item = make(true, 41, 0, 0);
    apple_image = real_apple;

    SDL_Surface* squeezed = item.surface.get();
    ASSERT_EQ(squeezed->w, 41);
    ASSERT_EQ(squeezed->h, 41);
    std::vector<int> alphas;
    for (int x = 0; x < 41; ++x) {
        const SDL_Color c = test::rgba(squeezed, x, 20);
        EXPECT_EQ(c.r, 200);
        alphas.push_back(c.a);
    }
    for (int y = 0; y < 41; ++y) {
        EXPECT_EQ(test::rgba(squeezed, 20, y).a, alphas[20]);
    }
    // Left to right: clear, then half clear, then opaque, with no shade between.
    EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.end()));
    for (int a : alphas) {
        EXPECT_TRUE(a == 0 || a == 128 || a == 255) << a;
    }
    EXPECT_EQ(alphas.front(), 0);
    EXPECT_EQ(alphas.back(), 255);
    EXPECT_NE(std::find(alphas.begin(), alphas.end(), 128), alphas.end());
    reset_apples();
    SDL_FreeSurface(source);
}

}  // namespace
