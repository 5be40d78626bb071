// Whole games and screens played with SDL's virtual game controllers beside the keyboard, in simulated time.
#include "game.h"
#include "apples.h"
#include "input.h"
#include "play.h"
#include "resources.h"
#include "support.h"
#include "../lib/virtual_pad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace game;
using test::press;
using test::release;

namespace {

// A controller plugged in for the life of the object.
class Pad {
public:
    Pad() : joystick_(test::plug_virtual_pad("test pad")) {
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
    }
    ~Pad() { unplug(); }
    Pad(const Pad&) = delete;
    Pad& operator=(const Pad&) = delete;

    // Takes effect when SDL next reads its controllers, at the start of the next frame or wait.
    void button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }
    void stick(int value) { SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTX, Sint16(value)); }
    void unplug() {
        if (!joystick_) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
    }

private:
    SDL_Joystick* joystick_ = nullptr;
};

// Hands every waiting event to the input reader, as the game does, so that the controllers it opened or
// closed are followed; a screen or a frame would read them the same way.
void read_waiting_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) read_input(event);
}

class Controllers : public ::testing::Test {
protected:
    test::SimulatedWorld world;
    std::vector<std::unique_ptr<Pad>> pads;

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        test::load_resources_once();
        SDL_InitSubSystem(SDL_INIT_TIMER);
        // SDL passes a controller on only to a program whose window has the keyboard's focus, and the dummy
        // display gives no window the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        test::drain_events();
        basket_rect.width = basket_image->w;
        basket_rect.height = basket_image->h;
        world.on_sleep = [] { apple_add_counter = 0; };
        main_clock = world.steady - 1.0;
        top_score = 0;
    }
    void TearDown() override {
        pads.clear();
        read_waiting_events();
        reset_apples();
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
    }

    // Plugs in a pad and lets the game see it, as a frame or a screen would.
    Pad& plug() {
        pads.push_back(std::make_unique<Pad>());
        read_waiting_events();
        return *pads.back();
    }
};

struct Step {
    enum Kind { key_down, key_up, button_down, button_up, stick, plug, unplug } kind;
    int code;    // the key, the button or the stick's position
    int frames;  // run after the step
    int pad = 0;
};

TEST_F(Controllers, ButtonsAndTheLeftStickSteerAsDirectionKeysDo) {
    constexpr int QUARTER = SDL_JOYSTICK_AXIS_MAX / 4;
    const struct {
        const char* name;
        std::vector<Step> steps;
        int final_x;
    } cases[] = {
        {"D-pad left held, then let go", {{Step::button_down, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 10},
                                          {Step::button_up, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 5}}, 250},
        {"D-pad right held", {{Step::button_down, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 10}}, 350},
        {"stick half left, then back at rest", {{Step::stick, -16384, 10}, {Step::stick, 0, 5}}, 250},
        {"stick a little past a quarter right", {{Step::stick, QUARTER + 800, 10}}, 350},
        {"stick an eighth either way moves nothing", {{Step::stick, 4096, 5}, {Step::stick, -4096, 5}}, 300},
        {"stick back within a quarter holds on, within a fifth lets go",
         {{Step::stick, 20000, 4}, {Step::stick, QUARTER - 1000, 4}, {Step::stick, 5000, 4}}, 340},
        {"stick thrown from left to right in one motion", {{Step::stick, -30000, 4}, {Step::stick, 30000, 6}}, 310},
        {"A, B, Start and Back pressed neither move nor end a game",
         {{Step::button_down, SDL_CONTROLLER_BUTTON_A, 2}, {Step::button_down, SDL_CONTROLLER_BUTTON_B, 2},
          {Step::button_down, SDL_CONTROLLER_BUTTON_START, 2}, {Step::button_down, SDL_CONTROLLER_BUTTON_BACK, 2}},
         300},
        {"a second pad turns the basket, and its release stops it though the first pad still holds",
         {{Step::button_down, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 4, 0},
          {Step::button_down, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 6, 1},
          {Step::button_up, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 4, 1}},
         310},
        {"Right arrow held, then the D-pad turns the basket, and its release stops it",
         {{Step::key_down, SDLK_RIGHT, 4}, {Step::button_down, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 6},
          {Step::button_up, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 4}},
         290},
        {"stick held left, then D turns the basket, which letting go of the stick leaves moving",
         {{Step::stick, -30000, 4}, {Step::key_down, SDLK_d, 6}, {Step::stick, 0, 4}}, 330},
        {"D-pad and Left arrow both held: letting the key go stops the basket",
         {{Step::button_down, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 4}, {Step::key_down, SDLK_LEFT, 4},
          {Step::key_up, SDLK_LEFT, 4}},
         260},
        {"a pad plugged in during the game works at once",
         {{Step::plug, 0, 1, 2}, {Step::button_down, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 10, 2}}, 350},
        {"a pad unplugged while its D-pad holds left stops the basket",
         {{Step::button_down, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 4}, {Step::unplug, 0, 6}}, 280},
        {"a pad unplugged while its stick holds right stops the basket",
         {{Step::stick, 30000, 4}, {Step::unplug, 0, 6}}, 320},
    };
    for (const auto& c : cases) {
        plug();
        plug();
        start_game();
        for (const Step& step : c.steps) {
            if (step.kind == Step::plug) pads.push_back(std::make_unique<Pad>());
            Pad* pad = pads[size_t(step.pad)].get();
            switch (step.kind) {
            case Step::key_down: test::push({press(step.code)}); break;
            case Step::key_up: test::push({release(step.code)}); break;
            case Step::button_down: pad->button(step.code, true); break;
            case Step::button_up: pad->button(step.code, false); break;
            case Step::stick: pad->stick(step.code); break;
            case Step::unplug: pad->unplug(); break;
            case Step::plug: break;
            }
            for (int frame = 0; frame < step.frames; ++frame) play_frame(0);
        }
        EXPECT_EQ(basket_rect.x, c.final_x) << c.name;
        pads.clear();
        read_waiting_events();
    }
}

TEST_F(Controllers, ADirectionHeldWhenAGameStartsMustBePressedAgain) {
    Pad& first = plug();
    Pad& second = plug();
    start_game();
    first.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    second.stick(20000);
    play_frame(0);
    start_game();
    for (int frame = 0; frame < 10; ++frame) play_frame(0);
    // Pushed further the same way, the stick still gives no new press.
    second.stick(32767);
    for (int frame = 0; frame < 10; ++frame) play_frame(0);
    EXPECT_EQ(basket_rect.x, 300);
    first.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    play_frame(0);
    first.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    for (int frame = 0; frame < 10; ++frame) play_frame(0);
    EXPECT_EQ(basket_rect.x, 250);
}

TEST_F(Controllers, BackQuitsAGameWhenItIsLetGo) {
    EXPECT_EXIT(
        {
            Pad& pad = plug();
            start_game();
            pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
            for (int frame = 0; frame < 5; ++frame) play_frame(0);
            pad.button(SDL_CONTROLLER_BUTTON_BACK, false);
            play_frame(0);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The player's last move should a screen's wait miss what a case did: the window is closed, and the
// program ends with status 0.
Uint32 close_window(Uint32, void*) {
    SDL_Event event = test::quit_request();
    SDL_PushEvent(&event);
    return 0;
}

// Ends a wait that would otherwise last for ever with a status of its own.
Uint32 give_up(Uint32, void*) {
    std::_Exit(8);
}

TEST_F(Controllers, OnTheScreensAOrStartStartsAGameAndBackQuits) {
    const struct {
        const char* name;
        std::vector<int> buttons;
        int stick;
        int status;  // 7: the wait returned; 0: the program ended
    } cases[] = {
        {"A", {SDL_CONTROLLER_BUTTON_A}, 0, 7},
        {"Start", {SDL_CONTROLLER_BUTTON_START}, 0, 7},
        {"Back", {SDL_CONTROLLER_BUTTON_BACK}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                Pad& pad = plug();
                for (int button : c.buttons) pad.button(button, true);
                SDL_AddTimer(10000, give_up, nullptr);
                waitForPlayerToPressKey();
                std::exit(7);
            },
            ::testing::ExitedWithCode(c.status), "")
            << c.name;
    }
    // Nothing else starts a game: the wait is still there when the window is closed.
    EXPECT_EXIT(
        {
            Pad& pad = plug();
            for (int button : {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_B,
                               SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_GUIDE}) {
                pad.button(button, true);
            }
            pad.stick(-32768);
            SDL_AddTimer(1000, close_window, nullptr);
            waitForPlayerToPressKey();
            std::exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Controllers, AHeldThroughTheEndOfAGameDoesNotSkipTheGameOverScreen) {
    EXPECT_EXIT(
        {
            Pad& pad = plug();
            start_game();
            pad.button(SDL_CONTROLLER_BUTTON_A, true);
            play_frame(0);
            SDL_AddTimer(1000, close_window, nullptr);
            show_game_over_screen(0);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Controllers, APressDuringTheGameOverPauseStartsTheNextGameOnceTheScreenIsShown) {
    Pad& pad = plug();
    start_game();
    play_frame(0);
    world.on_sleep = [&] { pad.button(SDL_CONTROLLER_BUTTON_START, true); };
    const SDL_TimerID timer = SDL_AddTimer(20000, give_up, nullptr);
    show_game_over_screen(10);
    SDL_RemoveTimer(timer);
    EXPECT_TRUE(test::has_text(SCOREX, SCOREY, TIMEX, SCOREY + LINEHEIGHT));
}

// A pad plugged in, on SDL's timer thread, while the start screen waits; A is pressed once the game has
// opened it.
Uint32 plug_then_press_a(Uint32, void* holder) {
    static Pad* pad = nullptr;
    if (!pad) {
        pad = new Pad();
        *static_cast<SDL_JoystickID*>(holder) = SDL_JoystickGetDeviceInstanceID(SDL_NumJoysticks() - 1);
        return 20;
    }
    if (!SDL_GameControllerFromInstanceID(*static_cast<SDL_JoystickID*>(holder))) return 20;
    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    return 0;
}

TEST_F(Controllers, APadPluggedInWhileAScreenWaitsIsOpenedThereAndStartsAGame) {
    EXPECT_EXIT(
        {
            SDL_JoystickID id = -1;
            SDL_AddTimer(100, plug_then_press_a, &id);
            SDL_AddTimer(20000, give_up, nullptr);
            waitForPlayerToPressKey();
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
