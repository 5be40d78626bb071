#include "play.h"

#include "apples.h"
#include "display.h"
#include "draw.h"
#include "input.h"
#include "resources.h"
#include "sound.h"
#include "settings.h"
#include "trace.h"
#include "world.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace game {

int score = 0;
bool move_left = false;
bool move_right = false;
double t_end = 0.0;

namespace {

// Digits grouped in threes from the right, with a comma between groups.
struct CommaGroups : std::numpunct<char> {
    char do_thousands_sep() const override { return THOUSANDSSEPARATOR; }
    std::string do_grouping() const override { return "\3"; }
};

void handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) terminate();
        // A press sets its own direction and clears the other; a release clears only its own.
        for (const Input& input : read_input(event)) {
            switch (input.action) {
            case Action::left:
                move_left = input.pressed;
                if (input.pressed) move_right = false;
                break;
            case Action::right:
                move_right = input.pressed;
                if (input.pressed) move_left = false;
                break;
            case Action::quit:
                if (!input.pressed) terminate();
                break;
            case Action::start:
                break;
            }
        }
    }
}

void move_basket() {
    if (move_left && basket_rect.x > 0) basket_rect.move(-PLAYERMOVERATE, 0);
    if (move_right && basket_rect.x + basket_rect.width < WIDTH) basket_rect.move(PLAYERMOVERATE, 0);
}

void draw_frame(int top_score) {
    clear_window();
    draw_scores(score, top_score);
    blit(basket_image, window, basket_rect.x, basket_rect.y);
    draw_apples();
    prep_timer(window);
    present_window();
    trace("frame", basket_rect.x);
}

}  // namespace

// Sleeps to the next frame's deadline, a period after the last one. The beat stays even while the sleep
// wakes a little late, so a steady lateness cancels out of the intervals and costs no frames; a wake-up
// later than FRAMELATENESS moves the beat with it, as does a frame slower than a period (the first frame
// after a screen among them), so that frames are never rushed to make up for one that came late.
void cap_frame() {
    const double due = main_clock + 1.0 / FPS;
    if (steady_clock() < due) sleep_until(due);
    trace("wake");
    main_clock = std::max(due, steady_clock() - FRAMELATENESS);
}

std::string time_label(double seconds_left) {
    // llrint rounds in the default rounding mode, to nearest with halves to even, and gives a whole number,
    // so a few tenths below zero show as 0 and never as -0.
    long long current_time = std::llrint(seconds_left);
    // Below zero the label reads 10, neither 0 nor the negative number: a choice of the game's, kept on
    // purpose and pinned by its test, not a clamp gone wrong. Only a frame that starts more than half a
    // second past the deadline sees it (a stalled machine, or the system time set forward), and the game
    // ends at that frame's deadline test.
    if (current_time < 0) current_time = 10;
    std::ostringstream text;
    text.imbue(std::locale(std::locale::classic(), new CommaGroups));
    text << TIMELABEL << current_time;
    return text.str();
}

void prep_timer(SDL_Surface* surface) {
    const std::string text = time_label(t_end - wall_clock());
    SDL_Surface* rendered = text_picture(text, font, true);
    if (rendered) blit(rendered, surface, TIMEX, TIMEY);
}

void start_game() {
    reset_apples();
    score = 0;
    basket_rect.place(WIDTH / 2, HEIGHT - BASKETRAISE);
    move_left = false;
    move_right = false;
    start_music();
    t_end = wall_clock() + GAMETIME;
}

bool play_frame(int top_score) {
    handle_events();
    advance_spawner();
    move_basket();
    move_apples();
    remove_fallen_apples();
    draw_frame(top_score);
    // After the present, so that a catch shows on the next frame.
    catch_apples();
    keep_sound_device();
    cap_frame();
    return wall_clock() >= t_end;
}

int play_game(int top_score) {
    start_game();
    while (!play_frame(top_score)) {
    }
    return score;
}

}  // namespace game
