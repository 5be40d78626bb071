// The reference the benchmark measures the game against: a game loop as tutorials write it, drawing the
// same frame as the game (background, both score lines, the basket, the falling items, the time label) on
// the window's default surface, and holding the pace with SDL_Delay(1000 / 60 - elapsed). It loads the
// same assets from the working directory and plays the same music, and writes the same trace lines. Its
// sizes, colours, places and file names are the game's settings, so the two draw the same picture.

#include "settings.h"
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

using namespace game;

struct Item {
    SDL_Rect rect;
    int speed;
    bool apple;
};

SDL_Window* window = nullptr;
SDL_Surface* screen = nullptr;
TTF_Font* font = nullptr;

void need(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "naive_loop: %s: %s\n", what, SDL_GetError());
    std::exit(1);
}

void text(const std::string& line, double x, double y) {
    SDL_Surface* rendered = TTF_RenderText_Blended(font, line.c_str(), TEXTCOLOR);
    SDL_Rect at = {int(x), int(y), 0, 0};
    SDL_BlitSurface(rendered, nullptr, screen, &at);
    SDL_FreeSurface(rendered);
}

void clear() {
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, BACKGROUNDCOLOR.r, BACKGROUNDCOLOR.g, BACKGROUNDCOLOR.b));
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
    window = SDL_CreateWindow("Naive loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH, HEIGHT, 0);
    need(window, "SDL_CreateWindow");
    screen = SDL_GetWindowSurface(window);
    need(screen, "SDL_GetWindowSurface");
    font = TTF_OpenFont(FONTFILE, FONTSIZE);
    need(font, "font");
    SDL_Surface* basket = SDL_LoadBMP(BASKETFILE);
    SDL_Surface* apple = IMG_Load(APPLEFILE);
    SDL_Surface* burger = IMG_Load(BURGERFILE);
    need(basket && apple && burger, "pictures");
    Mix_Chunk* pickup = Mix_LoadWAV(PICKUPSOUNDFILE);
    Mix_Chunk* badpickup = Mix_LoadWAV(BADPICKUPSOUNDFILE);
    Mix_Music* music = Mix_LoadMUS(MUSICFILE);
    need(pickup && badpickup && music, "sounds");

    clear();
    text(TITLETEXT, TITLEX, TITLEY);
    text(PROMPTTEXT, PROMPTX, PROMPTY);
    SDL_UpdateWindowSurface(window);
    game::trace_start();
    if (!wait_for_key()) return 0;

    Mix_PlayMusic(music, -1);
    std::vector<Item> items;
    SDL_Rect player = {WIDTH / 2, HEIGHT - BASKETRAISE, basket->w, basket->h};
    bool left = false, right = false;
    int score = 0, counter = 0;
    const Uint32 end = SDL_GetTicks() + Uint32(GAMETIME * 1000);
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
        if (++counter == ADDNEWAPPLERATE) {
            counter = 0;
            const int size = APPLEMINSIZE + std::rand() % (APPLEMAXSIZE - APPLEMINSIZE + 1);
            items.push_back({{std::rand() % (WIDTH - size), -size, size, size},
                             APPLEMINSPEED + std::rand() % (APPLEMAXSPEED - APPLEMINSPEED + 1), std::rand() % 2 == 0});
        }
        if (left && player.x > 0) player.x -= PLAYERMOVERATE;
        if (right && player.x + player.w < WIDTH) player.x += PLAYERMOVERATE;
        for (Item& item : items) {
            item.rect.x += std::rand() % 3 - 1;
            item.rect.y += item.speed;
        }

        clear();
        text(SCORELABEL + std::to_string(score), SCOREX, SCOREY);
        text(std::string(TOPSCORELABEL) + "0", SCOREX, TOPSCOREY);
        SDL_Rect at = player;
        SDL_BlitSurface(basket, nullptr, screen, &at);
        for (const Item& item : items) {
            at = item.rect;
            SDL_BlitScaled(item.apple ? apple : burger, nullptr, screen, &at);
        }
        const std::string label = TIMELABEL + std::to_string((end - SDL_GetTicks() + 500) / 1000);
        SDL_Surface* rendered = TTF_RenderText_Shaded(font, label.c_str(), TEXTCOLOR, BACKGROUNDCOLOR);
        at = {TIMEX, TIMEY, 0, 0};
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
            } else if (item.rect.y <= HEIGHT) {
                kept.push_back(item);
            }
        }
        items.swap(kept);

        const Uint32 elapsed = SDL_GetTicks() - start;
        if (elapsed < 1000 / FPS) SDL_Delay(1000 / FPS - elapsed);
        game::trace("wake");
    }
    Mix_HaltMusic();
    clear();
    text(SCORELABEL + std::to_string(score), SCOREX, SCOREY);
    text(PROMPTTEXT, PROMPTX, PROMPTY);
    SDL_UpdateWindowSurface(window);
    game::trace("over");
    wait_for_key();
    std::fflush(stdout);
    return 0;
}
