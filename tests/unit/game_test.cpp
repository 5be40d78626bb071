#include "game.h"

#include "apples.h"
#include "play.h"
#include "resources.h"
#include "settings.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace game;
using test::press;
using test::quit_request;
using test::release;
using test::repeat_press;

namespace {

class Screens : public ::testing::Test {
protected:
    test::SimulatedWorld world;

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        test::load_resources_once();
        test::drain_events();
        Mix_HaltChannel(-1);
        top_score = 0;
        main_clock = world.steady - 1.0;
    }
    void TearDown() override {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        reset_apples();
        test::drain_events();
    }

    static int playing(Mix_Chunk* sound) {
        int channels = 0;
        for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel) {
            if (Mix_Playing(channel) && Mix_GetChunk(channel) == sound) ++channels;
        }
        return channels;
    }

    // The title and the prompt stand where both screens draw them, and the prompt ends inside the window:
    // the one check of their places, so the numbers are the specified ones rather than the settings.
    static void expect_title_and_prompt() {
        EXPECT_TRUE(test::has_text(180, 267, 600, 267 + 40));
        EXPECT_FALSE(test::has_text(0, 267, 180, 267 + 40));
        EXPECT_TRUE(test::has_text(80, 447, 600, 447 + 40));
        EXPECT_FALSE(test::has_text(0, 447, 80, 447 + 40));
        EXPECT_LT(test::text_right_edge(80, 447, 600, 447 + 40), 599);
        EXPECT_FALSE(test::has_text(0, 90, 600, 260));
        EXPECT_FALSE(test::has_text(0, 310, 600, 440));
        EXPECT_FALSE(test::has_text(0, 490, 600, 800));
    }
};

TEST_F(Screens, WaitReturnsOnPOrSpaceAndDropsTheRestOfItsBatch) {
    const struct {
        const char* name;
        std::vector<SDL_Event> batch;
    } cases[] = {
        {"p", {press(SDLK_p)}},
        {"Space", {press(SDLK_SPACE)}},
        {"after other keys and releases", {press(SDLK_LEFT), release(SDLK_ESCAPE), press(SDLK_q), press(SDLK_p)}},
        {"Esc and a quit request after the press are dropped", {press(SDLK_p), press(SDLK_ESCAPE), quit_request()}},
    };
    for (const auto& c : cases) {
        // Should the wait miss the press, the quit request after it ends the test program.
        test::push(c.batch);
        test::push({quit_request()});
        waitForPlayerToPressKey();
        EXPECT_EQ(test::waiting_events(), 0) << c.name;
        test::drain_events();
    }
}

TEST_F(Screens, WaitEndsTheProgramOnEscPressOrQuitRequest) {
    const struct {
        const char* name;
        std::vector<SDL_Event> batch;
    } cases[] = {
        {"Esc pressed", {press(SDLK_ESCAPE), press(SDLK_p)}},
        {"quit request", {release(SDLK_p), quit_request(), press(SDLK_p)}},
        {"Esc released does nothing, then Esc pressed", {release(SDLK_ESCAPE), press(SDLK_ESCAPE)}},
        {"releases, auto-repeats and other keys do nothing, then a quit request",
         {release(SDLK_p), release(SDLK_SPACE), repeat_press(SDLK_p), repeat_press(SDLK_SPACE), press(SDLK_LEFT),
          press(SDLK_q), quit_request()}},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                test::push(c.batch);
                waitForPlayerToPressKey();
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

TEST_F(Screens, StartScreenShowsOnlyTitleAndPromptInSilence) {
    test::push({press(SDLK_SPACE)});
    show_start_screen();
    expect_title_and_prompt();
    EXPECT_FALSE(test::has_text(0, 0, WIDTH, TOPSCOREY + LINEHEIGHT));
    EXPECT_EQ(Mix_Playing(-1), 0);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST_F(Screens, GameOverRaisesTheBestScoreOnlyWhenBeaten) {
    const struct {
        int top_before, score, top_after;
    } cases[] = {{0, 50, 50}, {50, 50, 50}, {50, 40, 50}, {0, -40, 0}, {90, 100, 100}};
    for (const auto& c : cases) {
        top_score = c.top_before;
        test::push({press(SDLK_p)});
        show_game_over_screen(c.score);
        EXPECT_EQ(top_score, c.top_after) << c.top_before << " then " << c.score;
    }
}

TEST_F(Screens, GameOverPausesHalfASecondWithTheLastFrameShownThenDrawsBothScores) {
    start_game();
    play_frame(0);
    const test::Rgb basket_colour = test::window_pixel(300 + basket_image->w / 2, 740 + basket_image->h / 2);
    Mix_PlayChannel(-1, pick_up_sound, -1);
    bool paused = false;
    world.on_sleep = [&] {
        paused = true;
        // During the pause: nothing drawn over the game's last frame, the music stopped, the sound started.
        EXPECT_EQ(test::window_pixel(basket_rect.x + basket_image->w / 2, basket_rect.y + basket_image->h / 2),
                  basket_colour);
        EXPECT_TRUE(test::has_text(TIMEX, TIMEY, WIDTH, TIMEY + LINEHEIGHT));
        EXPECT_EQ(Mix_PlayingMusic(), 0);
        EXPECT_EQ(playing(game_over_sound), 1);
        // A press now waits in the queue, so the screen returns as soon as it is shown.
        test::push({press(SDLK_SPACE), press(SDLK_ESCAPE)});
    };
    top_score = 30;
    show_game_over_screen(70);
    EXPECT_TRUE(paused);
    EXPECT_EQ(world.sleeps, std::vector<double>{0.5});

    EXPECT_TRUE(test::has_text(SCOREX, SCOREY, TIMEX, SCOREY + LINEHEIGHT));
    EXPECT_TRUE(test::has_text(SCOREX, TOPSCOREY, TIMEX, TOPSCOREY + LINEHEIGHT));
    EXPECT_FALSE(test::has_text(TIMEX, TIMEY, WIDTH, TIMEY + LINEHEIGHT));
    expect_title_and_prompt();
    // The next game cuts the game-over sound off; the catch sound plays on.
    EXPECT_EQ(playing(game_over_sound), 0);
    EXPECT_EQ(playing(pick_up_sound), 1);
    EXPECT_EQ(test::waiting_events(), 0);
}

TEST_F(Screens, EscOrQuitDuringThePauseEndsTheProgramOnceTheScreenIsShown) {
    for (const SDL_Event& event : {press(SDLK_ESCAPE), quit_request()}) {
        EXPECT_EXIT(
            {
                world.on_sleep = [&] { test::push({event}); };
                show_game_over_screen(10);
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(Screens, SpaceHeldThroughTheEndOfAGameDoesNotSkipTheGameOverScreen) {
    EXPECT_EXIT(
        {
            start_game();
            test::push({press(SDLK_SPACE)});
            play_frame(0);
            // The keyboard's auto-repeat keeps coming while the key is held; then the window is closed.
            world.on_sleep = [] { test::push({repeat_press(SDLK_SPACE), repeat_press(SDLK_SPACE), quit_request()}); };
            show_game_over_screen(0);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs the program's own main flow in simulated time: p on the start screen, a whole game, Space on the
// game-over screen, and Esc pressed and released in the second game, which must end the program.
[[noreturn]] void play_two_games_then_quit() {
    test::SimulatedWorld world;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) std::exit(2);
    test::push({press(SDLK_p)});
    int pauses = 0;
    int frames_in_second_game = 0;
    world.on_sleep = [&] {
        if (world.sleeps.back() == GAMEOVERPAUSE) {
            if (++pauses == 1) test::push({press(SDLK_SPACE)});
            if (pauses == 2) std::exit(4);
            if (top_score != std::max(score, 0)) std::exit(5);
        } else if (pauses == 1 && ++frames_in_second_game == 10) {
            test::push({press(SDLK_ESCAPE), release(SDLK_ESCAPE)});
        }
    };
    main_flow();
}

TEST(MainFlow, StartScreenThenGamesAndGameOverScreensUntilTheQuit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(play_two_games_then_quit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
