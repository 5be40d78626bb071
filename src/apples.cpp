#include "apples.h"

#include "play.h"
#include "resources.h"
#include "settings.h"
#include "sound.h"
#include "trace.h"
#include "world.h"

#include <algorithm>

namespace game {

std::vector<FallingItem> apples;
int apple_add_counter = 0;

namespace {

// The picture squeezed to size × size by plain sampling. The copy keeps the source's pixel format,
// palette, colour key and blend mode, so every pixel's transparency comes across unchanged.
SDL_Surface* squeeze(SDL_Surface* image, int size) {
    SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, size, size, image->format->BitsPerPixel,
                                                         image->format->format);
    if (!scaled) return nullptr;
    if (image->format->palette) SDL_SetSurfacePalette(scaled, image->format->palette);
    Uint32 key = 0;
    if (SDL_GetColorKey(image, &key) == 0) SDL_SetColorKey(scaled, SDL_TRUE, key);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceBlendMode(image, &mode);
    SDL_SetSurfaceBlendMode(scaled, mode);
    SDL_SoftStretch(image, nullptr, scaled, nullptr);
    return scaled;
}

}  // namespace

int apple_points(int size) {
    return size / 10 * 10;
}

void reset_apples() {
    apples.clear();
    apple_add_counter = 0;
}

void advance_spawner() {
    ++apple_add_counter;
    if (apple_add_counter == ADDNEWAPPLERATE) {
        apple_add_counter = 0;
        spawn_apple();
    }
}

void spawn_apple() {
    const int apple_size = random_int(APPLEMINSIZE, APPLEMAXSIZE);
    SDL_Surface* image = random_int(0, 1) == 1 ? apple_image : burger_image;
    const int x = random_int(0, WIDTH - apple_size);
    const int speed = random_int(APPLEMINSPEED, APPLEMAXSPEED);

    FallingItem new_apple;
    new_apple.rect = {x, -apple_size, apple_size, apple_size};
    new_apple.speed = speed;
    new_apple.surface.reset(squeeze(image, apple_size));
    new_apple.image = image;
    new_apple.size = apple_size;
    apples.push_back(std::move(new_apple));
}

void move_apples() {
    for (FallingItem& apple : apples) {
        apple.rect.move(random_int(-1, 1), apple.speed);
    }
}

void remove_fallen_apples() {
    apples.erase(std::remove_if(apples.begin(), apples.end(),
                                [](const FallingItem& apple) { return apple.rect.y > HEIGHT; }),
                 apples.end());
}

void draw_apples() {
    for (const FallingItem& apple : apples) {
        blit(apple.surface.get(), window, apple.rect.x, apple.rect.y);
    }
}

void catch_apples() {
    auto caught = [](const FallingItem& apple) {
        if (!apple.rect.overlaps(basket_rect)) return false;
        trace("catch");
        if (apple.image == apple_image) {
            play_effect(pick_up_sound);
            score += apple_points(apple.size);
        } else {
            play_effect(bad_pick_up_sound);
            score -= apple_points(apple.size);
        }
        return true;
    };
    apples.erase(std::remove_if(apples.begin(), apples.end(), caught), apples.end());
}

}  // namespace game
