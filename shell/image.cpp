// KdImage: loading, drawing and releasing one picture.
#include "shell/kd.h"
#include "shell/assets.h"

void KdImage::loadbmp(const char *file, const char *report) {
    const char *path = getPath(file);
    surface = SDL_LoadBMP_RW(SDL_RWFromFile(path, "rb"), 1);
    if (surface == nullptr) {
        fprintf(stderr, report, path);
    }
}

void KdImage::draw(int x, int y) const {
    if (hwnd != nullptr) {
        blit(hwnd->surface, x, y);
    }
}

void KdImage::blit(SDL_Surface *target, int x, int y) const {
    // A picture that failed to load is simply not drawn.
    if (surface == nullptr || target == nullptr) {
        return;
    }
    SDL_Rect src = {0, 0, static_cast<Uint16>(surface->w), static_cast<Uint16>(surface->h)};
    SDL_Rect dst = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(surface, &src, target, &dst);
}

void KdImage::release() {
    if (surface != nullptr) {
        SDL_FreeSurface(surface);
    }
    surface = nullptr;
}
