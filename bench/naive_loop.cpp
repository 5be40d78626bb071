// The reference the benchmark measures the game against: a game loop as tutorials write it, drawing the
// same frame as the game (background, both score lines, the basket, the falling items, the time label) on
// the window's default surface, and holding the pace with SDL_Delay(1000 / 60 - elapsed). It loads the
// same assets from the working directory and plays the same music, and writes the same trace lines.

#include "trace.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Item {
    SDL_Rect rect;
    int speed;
    bool apple;
};

SDL_Window* window = nullptr;
SDL_Surface* screen = nullptr;
TTF_Font* font = nullptr;
const SDL_Color black = {0, 0, 0, 255};
const SDL_Color green = {126, 200, 80, 255};

void need(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "naive_loop: %s: %s\n", what, SDL_GetError());
    std::exit(1);
}

void text(const std::string& line, int x, int y) {
    SDL_Surface* rendered = TTF_RenderText_Blended(font, line.c_str(), black);
    SDL_Rect at = {x, y, 0, 0};
    SDL_BlitSurface(rendered, nullptr, screen, &at);
    SDL_FreeSurface(rendered);
}

void clear() {
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, green.r, green.g, green.b));
}

// True to start a game, false to quit.
bool wait_for_key() {
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (event.type == SDL_QUIT) return false;
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) return false;
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_SPACE) return true;
    }
    return false;
}

}  // namespace

int main(int, char**) {
    need(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) == 0, "SDL_Init");
    need(TTF_Init() == 0, "TTF_Init");
    IMG_Init(IMG_INIT_PNG);
    need(Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) == 0, "Mix_OpenAudio");
    window = SDL_CreateWindow("Naive loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 600, 800, 0);
    need(window, "SDL_CreateWindow");
    screen = SDL_GetWindowSurface(window);
    need(screen, "SDL_GetWindowSurface");
    font = TTF_OpenFont("DejaVuSans-Bold.ttf", 30);
    need(font, "font");
    SDL_Surface* basket = SDL_LoadBMP("basket.bmp");
    SDL_Surface* apple = IMG_Load("apple6.png");
    SDL_Surface* burger = IMG_Load("burger2.png");
    need(basket && apple && burger, "pictures");
    Mix_Chunk* pickup = Mix_LoadWAV("pickup.wav");
    Mix_Chunk* badpickup = Mix_LoadWAV("badpickup.wav");
    Mix_Music* music = Mix_LoadMUS("background.mid");
    need(pickup && badpickup && music, "sounds");

    clear();
    text("Zovoreri", 180, 266);
    text("Press p or Space key to start.", 80, 446);
    SDL_UpdateWindowSurface(window);
    game::trace_start();
    if (!wait_for_key()) return 0;

    Mix_PlayMusic(music, -1);
    std::vector<Item> items;
    SDL_Rect player = {300, 800 - 60, basket->w, basket->h};
    bool left = false, right = false;
    int score = 0, counter = 0;
    const Uint32 end = SDL_GetTicks() + 30000;
    while (SDL_GetTicks() < end) {
        const Uint32 start = SDL_GetTicks();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) return 0;
            if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
                const bool down = event.type == SDL_KEYDOWN;
                if (event.key.keysym.sym == SDLK_LEFT) left = down;
                if (event.key.keysym.sym == SDLK_RIGHT) right = down;
            }
        }
        if (++counter == 20) {
            counter = 0;
            const int size = 40 + std::rand() % 21;
            items.push_back({{std::rand() % (600 - size), -size, size, size}, 4 + std::rand() % 5, std::rand() % 2 == 0});
        }
        if (left && player.x > 0) player.x -= 5;
        if (right && player.x + player.w < 600) player.x += 5;
        for (Item& item : items) {
            item.rect.x += std::rand() % 3 - 1;
            item.rect.y += item.speed;
        }

        clear();
        text("Score: " + std::to_string(score), 10, 0);
        text("Top Score: 0", 10, 40);
        SDL_Rect at = player;
        SDL_BlitSurface(basket, nullptr, screen, &at);
        for (const Item& item : items) {
            at = item.rect;
            SDL_BlitScaled(item.apple ? apple : burger, nullptr, screen, &at);
        }
        const std::string label = "Time: " + std::to_string((end - SDL_GetTicks() + 500) / 1000);
        SDL_Surface* rendered = TTF_RenderText_Shaded(font, label.c_str(), black, green);
        at = {450, 20, 0, 0};
        SDL_BlitSurface(rendered, nullptr, screen, &at);
        SDL_FreeSurface(rendered);
        SDL_UpdateWindowSurface(window);
        game::trace("frame", player.x);

        std::vector<Item> kept;
        for (const Item& item : items) {
            if (SDL_HasIntersection(&item.rect, &player)) {
                game::trace("catch");
                Mix_PlayChannel(-1, item.apple ? pickup : badpickup, 0);
                score += item.apple ? item.rect.w / 10 * 10 : -(item.rect.w / 10 * 10);
            } else if (item.rect.y <= 800) {
                kept.push_back(item);
            }
        }
        items.swap(kept);

        const Uint32 elapsed = SDL_GetTicks() - start;
        if (elapsed < 1000 / 60) SDL_Delay(1000 / 60 - elapsed);
        game::trace("wake");
    }
    Mix_HaltMusic();
    clear();
    text("Score: " + std::to_string(score), 10, 0);
    text("Press p or Space key to start.", 80, 446);
    SDL_UpdateWindowSurface(window);
    game::trace("over");
    wait_for_key();
    std::fflush(stdout);
    return 0;
}
