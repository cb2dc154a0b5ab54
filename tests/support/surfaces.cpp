// Small SDL surfaces for drawing tests.
#include "tests/support/surfaces.h"

// Builds zero-filled software surfaces in fixed pixel layouts and hands ownership to a SurfacePtr,
// which frees them. A byte count outside 1 to 4, or a failed creation, gives an empty pointer.
SurfacePtr make_surface(int w, int h, int bytes) {
    SDL_Surface *s = nullptr;
    switch (bytes) {
    case 1:
        // Zero masks suit 8-bit pixels, which are palette indices.
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
        break;
    case 2:
        // Five bits red, six green, five blue.
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
        break;
    case 3:
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
        break;
    case 4:
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF,
                                 0xFF000000);
        break;
    }
    if (s != nullptr) {
        SDL_FillRect(s, nullptr, 0);
    }
    return SurfacePtr(s);
}

SurfacePtr make_rgb32(int w, int h) {
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (s != nullptr) {
        SDL_FillRect(s, nullptr, 0);
    }
    return SurfacePtr(s);
}
