#pragma once

namespace game {

// The best game score since the program started; only show_game_over_screen raises it.
extern int top_score;

// The whole program: start-up, the start screen, then games and game-over screens for ever; the entry point
// runs it, and the process ends in terminate or at a failed start-up step.
[[noreturn]] void main_flow();
// Returns once the player presses p or Space; ends the program on Esc or a quit request. Both screens use it.
void waitForPlayerToPressKey();
// Draws the title and the prompt onto window: both screens show them.
void draw_title_and_prompt();
// The start screen: the title and the prompt, until the player presses p or Space.
void show_start_screen();
// The end of a game that scored score: the best score, the game-over sound, the pause and the screen; returns
// when the player asks for the next game.
void show_game_over_screen(int score);

}  // namespace game
