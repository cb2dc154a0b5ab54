// Small SDL surfaces for drawing tests.
#ifndef ZELVO_TESTS_SURFACES_H
#define ZELVO_TESTS_SURFACES_H

#include <SDL/SDL.h>

#include <memory>

struct SurfaceDeleter {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A software surface of `bytes` bytes per pixel (1 to 4), filled with 0.
// 4-byte surfaces carry an alpha mask so that all 32 bits are meaningful.
SurfacePtr make_surface(int w, int h, int bytes);

// A 32-bit surface in the display's usual layout (red 0xFF0000, no alpha).
SurfacePtr make_rgb32(int w, int h);

#endif
