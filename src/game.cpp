#include "game.h"

#include "display.h"
#include "draw.h"
#include "input.h"
#include "platform.h"
#include "play.h"
#include "resources.h"
#include "settings.h"
#include "sound.h"
#include "trace.h"
#include "world.h"

#include <algorithm>
#include <string>
#include <vector>

namespace game {

int top_score = 0;

void waitForPlayerToPressKey() {
    std::vector<SDL_Event> batch;
    for (;;) {
        // Blocks until something happens, then takes everything that waits as one batch.
        if (!wait_for_event()) continue;
        batch.resize(std::max(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0));
        const int taken = SDL_PeepEvents(batch.data(), int(batch.size()), SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        bool start = false;
        for (int i = 0; i < taken; ++i) {
            const SDL_Event& event = batch[size_t(i)];
            // Read even when dropped, so that a controller plugged in or out in the same batch is followed.
            const Inputs inputs = read_input(event);
            // What came after the press in this batch is dropped with it.
            if (start) continue;
            if (event.type == SDL_QUIT) terminate();
            // A window shown again (restored, uncovered, mapped) has lost its picture: the same one goes up again.
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) present_window();
            for (const Input& input : inputs) {
                if (!input.pressed) continue;
                if (input.action == Action::quit) terminate();
                if (input.action == Action::start) start = true;
            }
        }
        if (start) return;
    }
}

void draw_title_and_prompt() {
    drawText(TITLETEXT, font, window, TITLEX, TITLEY);
    drawText(PROMPTTEXT, font, window, PROMPTX, PROMPTY);
}

void show_start_screen() {
    clear_window();
    draw_title_and_prompt();
    present_window();
    trace_start();
    waitForPlayerToPressKey();
}

void show_game_over_screen(int score) {
    if (score > top_score) top_score = score;
    stop_music();
    play_effect(game_over_sound);
    // Events that come during the pause wait in the queue for the screen below.
    sleep_for(GAMEOVERPAUSE);
    clear_window();
    draw_scores(score, top_score);
    draw_title_and_prompt();
    present_window();
    announce(SCORELABEL + std::to_string(score) + ", " + TOPSCORELABEL + std::to_string(top_score));
    trace("over");
    waitForPlayerToPressKey();
    // The next game cuts the game-over sound off; catch sounds from the last frame play on.
    stop_effect(game_over_sound);
}

[[noreturn]] void main_flow() {
    load_resources();
    show_start_screen();
    top_score = 0;
    for (;;) {
        show_game_over_screen(play_game(top_score));
    }
}

}  // namespace game
