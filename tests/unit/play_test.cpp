#include "play.h"

#include "apples.h"
#include "draw.h"
#include "resources.h"
#include "settings.h"
#include "support.h"
#include "world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

using namespace game;
using test::press;
using test::release;
using test::repeat_press;

namespace {

class GameLoop : public ::testing::Test {
protected:
    test::SimulatedWorld world;

    void SetUp() override {
        test::load_resources_once();
        test::drain_events();
        basket_rect.width = basket_image->w;
        basket_rect.height = basket_image->h;
        // No item falls unless a test makes one.
        world.on_sleep = [] { apple_add_counter = 0; };
        // As if a screen had just been shown: the first frame is not held back.
        main_clock = world.steady - 1.0;
    }
    void TearDown() override {
        reset_apples();
        Mix_HaltMusic();
        test::drain_events();
    }

    // Runs frames until the deadline and returns how many ran.
    int frames_until_deadline(int top_score = 0) {
        int frames = 1;
        while (!play_frame(top_score)) ++frames;
        return frames;
    }
};

TEST(TimeLabel, RoundsHalvesToEvenShowsTenBelowZeroAndGroupsDigits) {
    const struct {
        double seconds_left;
        const char* text;
    } cases[] = {
        {30.0, "Time: 30"},   {29.5, "Time: 30"},        {28.5, "Time: 28"},          {29.49, "Time: 29"},
        {2.5, "Time: 2"},     {1.5, "Time: 2"},          {0.5, "Time: 0"},            {0.2, "Time: 0"},
        {-0.2, "Time: 0"},    {-0.5, "Time: 0"},         {-0.51, "Time: 10"},         {-7.0, "Time: 10"},
        {999.4, "Time: 999"}, {999.5, "Time: 1,000"},    {3630.0, "Time: 3,630"},     {1234567.0, "Time: 1,234,567"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_label(c.seconds_left), c.text) << "with " << c.seconds_left << " s left";
    }
}

TEST_F(GameLoop, FirstFrameShowsBasketAtItsStartScoresAndFullTime) {
    start_game();
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_FALSE(play_frame(0));

    EXPECT_EQ(basket_rect.x, 300);
    EXPECT_EQ(basket_rect.y, 740);
    // Where the basket picture is opaque, the window shows exactly its colour.
    int opaque_pixels = 0;
    for (int y = 0; y < basket_image->h; ++y) {
        for (int x = 0; x < basket_image->w; ++x) {
            const SDL_Color c = test::rgba(basket_image, x, y);
            if (c.a != 255) continue;
            ++opaque_pixels;
            ASSERT_EQ(test::window_pixel(300 + x, 740 + y), (test::Rgb{c.r, c.g, c.b})) << "at basket pixel " << x << ", " << y;
        }
    }
    EXPECT_GT(opaque_pixels, 0);
    EXPECT_EQ(test::window_pixel(299, 745), test::BACKGROUND);

    // The label's box starts at (450, 20) and shows "Time: 30"; the two score lines stand at y 0 and 40: the
    // one check of the label's place, so the numbers are the specified ones rather than the settings.
    EXPECT_TRUE(test::has_text(450, 20, 600, 60));
    EXPECT_FALSE(test::has_text(440, 20, 450, 60));
    EXPECT_TRUE(test::has_text(10, 0, 300, 38));
    EXPECT_TRUE(test::has_text(10, 40, 300, 78));
    EXPECT_FALSE(test::has_text(0, 0, 10, 80));
}

TEST_F(GameLoop, HeldLeftArrowReachesTheLeftEdgeAfterSixtyFramesAndStops) {
    start_game();
    test::push({press(SDLK_LEFT)});
    for (int frame = 1; frame <= 59; ++frame) play_frame(0);
    EXPECT_EQ(basket_rect.x, 5);
    play_frame(0);
    EXPECT_EQ(basket_rect.x, 0);
    for (int frame = 0; frame < 10; ++frame) play_frame(0);
    EXPECT_EQ(basket_rect.x, 0);
    EXPECT_EQ(basket_rect.y, 740);
}

TEST_F(GameLoop, HeldRightArrowStopsOnceTheRightEdgeReachesTheWindowEdge) {
    const struct {
        int width;
        int final_x;
    } cases[] = {
        {100, 500},  // a multiple of 5 stops exactly at the edge
        {97, 505},   // otherwise 1 to 4 pixels past it
        {299, 305},
        {300, 300},  // as wide as the distance to the edge: never moves
        {420, 300},
    };
    for (const auto& c : cases) {
        start_game();
        basket_rect.width = c.width;
        test::push({press(SDLK_RIGHT)});
        for (int frame = 0; frame < 70; ++frame) play_frame(0);
        EXPECT_EQ(basket_rect.x, c.final_x) << "basket " << c.width << " wide";
        test::push({release(SDLK_RIGHT)});
        play_frame(0);
    }
}

TEST_F(GameLoop, KeyPressesAndReleasesSetTheMovementFlags) {
    using Frame = std::vector<SDL_Event>;
    const struct {
        const char* name;
        std::vector<Frame> frames;
        bool left, right;
        int x;  // the basket's left edge after the last frame
    } cases[] = {
        {"no key", {{}}, false, false, 300},
        {"left arrow", {{press(SDLK_LEFT)}}, true, false, 295},
        {"A", {{press(SDLK_a)}}, true, false, 295},
        {"right arrow", {{press(SDLK_RIGHT)}}, false, true, 305},
        {"D", {{press(SDLK_d)}}, false, true, 305},
        {"left then right in one frame: the later decides", {{press(SDLK_LEFT), press(SDLK_RIGHT)}}, false, true, 305},
        {"pressed and released within one frame", {{press(SDLK_LEFT), release(SDLK_LEFT)}}, false, false, 300},
        {"right held, left pressed: turns left", {{press(SDLK_RIGHT)}, {press(SDLK_LEFT)}}, true, false, 300},
        {"then left released: stops though right is held",
         {{press(SDLK_RIGHT)}, {press(SDLK_LEFT)}, {release(SDLK_LEFT)}}, false, false, 300},
        {"releasing the other direction's key changes nothing",
         {{press(SDLK_RIGHT)}, {release(SDLK_LEFT)}}, false, true, 310},
        {"left and A held, A released: stops",
         {{press(SDLK_LEFT), press(SDLK_a)}, {release(SDLK_a)}}, false, false, 295},
        {"auto-repeat is not a press", {{repeat_press(SDLK_LEFT)}}, false, false, 300},
        {"Esc press, p and Space do nothing",
         {{press(SDLK_ESCAPE), press(SDLK_p), press(SDLK_SPACE), release(SDLK_p), release(SDLK_SPACE)}},
         false, false, 300},
    };
    for (const auto& c : cases) {
        start_game();
        for (const Frame& frame : c.frames) {
            test::push(frame);
            play_frame(0);
        }
        EXPECT_EQ(move_left, c.left) << c.name;
        EXPECT_EQ(move_right, c.right) << c.name;
        EXPECT_EQ(basket_rect.x, c.x) << c.name;
        EXPECT_FALSE(move_left && move_right) << c.name;
    }
}

TEST_F(GameLoop, AKeyHeldFromBeforeTheGameDoesNotMoveTheBasket) {
    move_left = true;
    move_right = true;
    start_game();
    play_frame(0);
    EXPECT_EQ(basket_rect.x, 300);
}

using GameLoopExit = GameLoop;

TEST_F(GameLoopExit, EscReleaseAndQuitRequestEndTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const SDL_Event& event : {release(SDLK_ESCAPE), test::quit_request()}) {
        EXPECT_EXIT(
            {
                start_game();
                play_frame(0);
                test::push({event});
                play_frame(0);
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(GameLoop, WholeGameLastsThirtySecondsOfFramesAtTheCap) {
    const int frames = [&] {
        start_game();
        return frames_until_deadline();
    }();
    // The first frame follows a screen and is not held back; every later one waits out 1/60 s.
    EXPECT_NEAR(frames, 30 * FPS + 1, 1);
    for (size_t i = 1; i < world.sleeps.size(); ++i) {
        ASSERT_NEAR(world.sleeps[i], 1.0 / FPS, 1e-9);
    }
    EXPECT_EQ(play_game(0), 0);
}

TEST_F(GameLoop, LateWakeUpsNeitherCostFramesNorRushTheFramesAfterThem) {
    const struct {
        const char* name;
        double (*lateness)(int sleep);  // seconds the given sleep wakes up late
        int frames;
    } cases[] = {
        {"on time", [](int) { return 0.0; }, 30 * FPS + 1},
        {"always 80 us late: the beat holds", [](int) { return 80e-6; }, 30 * FPS + 1},
        {"0 or 95 us late by turns: the beat holds", [](int i) { return i % 2 * 95e-6; }, 30 * FPS + 1},
        // Each such wake-up moves the beat by its lateness less the allowance, 1.9 ms in 10 frames.
        {"one in ten 2 ms late: those frames are lost", [](int i) { return i % 10 == 5 ? 2e-3 : 0.0; }, 1781},
    };
    for (const auto& c : cases) {
        std::vector<double> wake_ups;
        int sleeps = 0;
        world.on_sleep = [&] {
            apple_add_counter = 0;
            // A frame takes no time here, so the clock at a sleep's start is when the last one ended.
            wake_ups.push_back(world.steady);
            const double late = c.lateness(sleeps++);
            world.steady += late;
            world.wall += late;
        };
        start_game();
        EXPECT_NEAR(frames_until_deadline(), c.frames, 1) << c.name;
        for (size_t i = 2; i < wake_ups.size(); ++i) {
            ASSERT_GE(wake_ups[i] - wake_ups[i - 1], 1.0 / FPS - 0.15e-3) << c.name << ", wake-up " << i;
        }
    }
}

// The one test on the real clock: a few dozen frames of the real sleep, with one wake-up held back 3 ms.
TEST_F(GameLoop, RealSleepWakesOnTimeWithoutSpinningAndNeverCatchesUp) {
    use_real_world();
    const auto real_sleep_until = sleep_until;
    const auto thread_cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    std::vector<double> lateness, wake_ups;
    double cpu_asleep = 0.0, wall_asleep = 0.0;
    sleep_until = [&](double deadline) {
        apple_add_counter = 0;
        const double cpu_before = thread_cpu(), wall_before = steady_clock();
        real_sleep_until(deadline);
        cpu_asleep += thread_cpu() - cpu_before;
        wall_asleep += steady_clock() - wall_before;
        lateness.push_back(steady_clock() - deadline);
        if (lateness.size() == 10) real_sleep_until(steady_clock() + 0.003);
        wake_ups.push_back(steady_clock());
    };
    start_game();
    main_clock = steady_clock() - 1.0;
    for (int frame = 0; frame < 40; ++frame) play_frame(0);

    // What the cap guarantees however busy the machine is; how late its wake-ups come is the machine's
    // as much as the game's, and make bench measures it. No sleep ends before its deadline, and the thread
    // waits without spinning: a spinning wait would take a large share of a core even with the machine
    // loaded to twice its cores, an honest one takes a fraction of a percent.
    ASSERT_GE(lateness.size(), 30u);
    for (double late : lateness) ASSERT_GE(late, 0.0) << "a sleep ended before its deadline";
    EXPECT_LT(cpu_asleep, 0.1 * wall_asleep) << "processor time while asleep: " << cpu_asleep << " s of "
                                             << wall_asleep << " s";
    // A late frame (the 10th, kept 3 ms longer) is not made up by a shorter wait after it.
    for (size_t i = 1; i < wake_ups.size(); ++i) {
        EXPECT_GE(wake_ups[i] - wake_ups[i - 1], 1.0 / FPS - 0.15e-3) << "wake-up " << i;
    }
}

TEST_F(GameLoop, SlowFramesAreNotMadeUpAndTheGameStillEndsOnTheWallClock) {
    start_game();
    // Each frame takes 1/30 s of work: the cap never waits, and half as many frames fit in the game.
    world.on_sleep = nullptr;
    int frames = 0;
    do {
        world.wall += 1.0 / 30;
        world.steady += 1.0 / 30;
        ++frames;
    } while (!play_frame(0));
    EXPECT_TRUE(world.sleeps.empty());
    EXPECT_NEAR(frames, 30 * 30, 1);
}

TEST_F(GameLoop, ChangesOfTheSystemTimeMoveTheDeadline) {
    const struct {
        const char* name;
        double shift;  // seconds the wall clock jumps at the 100th frame
        int frames;
    } cases[] = {
        {"set back 10 s: the game lasts 10 s longer", -10.0, 30 * FPS + 1 + 10 * FPS},
        {"set forward past the deadline: the game ends at that frame", 40.0, 100},
    };
    for (const auto& c : cases) {
        int sleeps = 0;
        world.on_sleep = [&] {
            apple_add_counter = 0;
            if (++sleeps == 99) world.wall += c.shift;
        };
        start_game();
        EXPECT_NEAR(frames_until_deadline(), c.frames, 1) << c.name;
    }
}

TEST_F(GameLoop, EveryGameRunsAtLeastOneFrame) {
    start_game();
    world.wall = t_end + 100;
    EXPECT_TRUE(play_frame(0));
}

TEST_F(GameLoop, TopScoreLineStaysPutWhileTheGameScorePassesIt) {
    start_game();
    play_frame(120);
    const int score_line_end = test::text_right_edge(SCOREX, SCOREY, TIMEX, SCOREY + LINEHEIGHT);
    const int top_line_end = test::text_right_edge(SCOREX, TOPSCOREY, WIDTH, TOPSCOREY + LINEHEIGHT);
    score = 12345;
    play_frame(120);
    EXPECT_GT(test::text_right_edge(SCOREX, SCOREY, TIMEX, SCOREY + LINEHEIGHT), score_line_end);
    EXPECT_EQ(test::text_right_edge(SCOREX, TOPSCOREY, WIDTH, TOPSCOREY + LINEHEIGHT), top_line_end);
}

TEST_F(GameLoop, LabelBoxHidesItemsAndItemsCoverTheScoreLines) {
    start_game();
    world.script = {60, 1, 0, 4, 60, 1, 460, 4};
    spawn_apple();
    spawn_apple();
    // Both sit wholly in view, one over the score lines and one across the label's box, and keep still.
    apples[0].rect.place(0, 0);
    apples[1].rect.place(460, 10);
    world.script = {0, 0};
    play_frame(0);
    const Rect apple_rect = apples[1].rect;

    // Inside the box every pixel is a shade between the text colour and the background.
    int text_box_width = 0, text_box_height = 0;
    TTF_SizeText(font, time_label(t_end - wall_clock()).c_str(), &text_box_width, &text_box_height);
    const test::Rgb back = test::BACKGROUND;
    for (int y = TIMEY; y < TIMEY + text_box_height; ++y) {
        for (int x = std::max(TIMEX, apple_rect.x); x < std::min(TIMEX + text_box_width, apple_rect.x + 60); ++x) {
            const test::Rgb c = test::window_pixel(x, y);
            ASSERT_NEAR(c.r * back.g, c.g * back.r, 200) << "at " << x << ", " << y;
            ASSERT_NEAR(c.b * back.g, c.g * back.b, 200) << "at " << x << ", " << y;
        }
    }
    // Below the box the item shows.
    bool item_below_box = false;
    for (int x = apple_rect.x; x < apple_rect.x + 60; ++x) {
        if (!(test::window_pixel(x, 62) == test::BACKGROUND)) item_below_box = true;
    }
    EXPECT_TRUE(item_below_box);
    // Over the score line the item's own picture shows, unblended where it is opaque.
    SDL_Surface* picture = apples[0].surface.get();
    const SDL_Point p = test::opaque_point(picture);
    EXPECT_EQ(test::window_pixel(apples[0].rect.x + p.x, apples[0].rect.y + p.y), test::pixel(picture, p.x, p.y));
}

// A frame clears only where the one before it drew. Over ten seconds of a game, with items falling past
// the basket and the score lines, the basket steered both ways and the time counting down, every frame
// must be the same picture as when each frame clears the whole window.
TEST_F(GameLoop, ClearingOnlyWhatTheLastFrameDrewShowsWhatClearingAllShows) {
    world.on_sleep = nullptr;
    const double wall = world.wall, steady = world.steady;
    const std::vector<std::pair<int, SDL_Event>> inputs = {
        {0, press(SDLK_LEFT)}, {150, release(SDLK_LEFT)}, {160, press(SDLK_RIGHT)}, {420, release(SDLK_RIGHT)},
        {430, press(SDLK_LEFT)}, {500, release(SDLK_LEFT)}};
    const Uint32 colour = window->format->Rmask | window->format->Gmask | window->format->Bmask;
    size_t most_items = 0;
    auto frames = [&](bool clear_all) {
        world.generator.seed(5);
        world.wall = wall;
        world.steady = steady;
        main_clock = world.steady - 1.0;
        start_game();
        std::vector<Uint64> pictures;
        for (int frame = 0; frame < 10 * FPS; ++frame) {
            for (const auto& [at, event] : inputs) {
                if (at == frame) test::push({event});
            }
            if (clear_all) window_replaced();
            play_frame(0);
            most_items = std::max(most_items, apples.size());
            // FNV-1a over the pixels' colours.
            Uint64 digest = 14695981039346656037ull;
            for (int y = 0; y < window->h; ++y) {
                const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(window->pixels) + y * window->pitch);
                for (int x = 0; x < window->w; ++x) digest = (digest ^ (row[x] & colour)) * 1099511628211ull;
            }
            pictures.push_back(digest);
        }
        reset_apples();
        return pictures;
    };
    const auto cleared_all = frames(true);
    const auto cleared_drawn = frames(false);
    EXPECT_GE(most_items, 5u);
    ASSERT_EQ(cleared_drawn.size(), cleared_all.size());
    for (size_t frame = 0; frame < cleared_all.size(); ++frame) {
        ASSERT_EQ(cleared_drawn[frame], cleared_all[frame]) << "frame " << frame;
    }
}

}  // namespace
