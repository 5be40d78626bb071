#pragma once

#include <SDL.h>

#include <string>

namespace game {

// The state of one game, reset by start_game.
extern int score;         // points so far; a catch changes it
extern bool move_left;    // the basket steps left on each frame
extern bool move_right;   // the basket steps right on each frame
extern double t_end;      // the deadline, in seconds on wall_clock

// Runs one whole game and returns its score; ends the program if the player quits. The main flow calls it.
int play_game(int top_score);
// Resets the state of a game and starts the music: the set-up that play_game runs before its frames.
void start_game();
// Runs one frame, drawing top_score on it; true when the deadline has come. play_game calls it in a loop.
bool play_frame(int top_score);
// Waits on sleep_until until a frame period has passed since main_clock, then moves main_clock on: the
// frame cap, which play_frame runs after the catch.
void cap_frame();
// Draws the remaining-time label onto surface, at (TIMEX, TIMEY) on a box of the background colour.
void prep_timer(SDL_Surface* surface);
// The label's text for the given remaining seconds, as prep_timer draws it.
std::string time_label(double seconds_left);

}  // namespace game
