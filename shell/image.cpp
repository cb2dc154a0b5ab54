// KdImage: loading, drawing and releasing one picture.
#include "shell/kd.h"
#include "shell/assets.h"
#include "shell/frame_list.h"

void KdImage::loadbmp(const char *file, const char *report) {
    // A picture loaded again replaces the one it held.
    release();
    const char *path = getPath(file);
    // A new picture may take a freed one's address: a listed frame naming
    // it would no longer be the frame on show.
    forget_shown_frame();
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
    draw_picture(surface, target, x, y);
}

void KdImage::release() {
    if (surface != nullptr) {
        forget_shown_frame();
        SDL_FreeSurface(surface);
    }
    surface = nullptr;
}
