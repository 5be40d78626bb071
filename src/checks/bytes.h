#pragma once

// What the checks of every kind share: numbers read out of a file's bytes, and the limit on a picture's size.

#include "settings.h"

#include <SDL.h>

namespace game::checks {

inline Uint32 be32(const Uint8* p) {
    return Uint32(p[0]) << 24 | Uint32(p[1]) << 16 | Uint32(p[2]) << 8 | p[3];
}

inline Uint16 be16(const Uint8* p) {
    return Uint16(p[0] << 8 | p[1]);
}

inline Uint32 le32(const Uint8* p) {
    return Uint32(p[3]) << 24 | Uint32(p[2]) << 16 | Uint32(p[1]) << 8 | p[0];
}

inline Uint16 le16(const Uint8* p) {
    return Uint16(p[1] << 8 | p[0]);
}

// True for a picture, or a line of text, of a size a decoder may be asked for.
inline bool picture_size_fits(long width, long height) {
    return width > 0 && height > 0 && width <= PICTUREMAXEDGE && height <= PICTUREMAXEDGE &&
           width * height <= PICTUREMAXPIXELS;
}

}  // namespace game::checks
