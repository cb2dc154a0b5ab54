// Bare SDL start-up: nothing of the game's code, only SDL and SDL_image.
#include "bench/bare_sdl.h"

#include <SDL_image.h>

#include <cstdio>
#include <cstring>

namespace {

// The pictures in the game's loading order; the start picture is read twice.
const char *const BMP_FILES[] = {
    "img/intro.bmp",       "img/start.bmp",        "img/start.bmp",        "img/cursor.bmp",
    "img/block_black.bmp", "img/block_yellow.bmp", "img/block_orange.bmp", "img/block_ltblue.bmp",
    "img/block_dblue.bmp", "img/block_purple.bmp", "img/block_pink.bmp",   "img/block_gray.bmp",
    "img/block_red.bmp",   "img/block_green.bmp",  "img/block_clear.bmp",  "img/gamebg.bmp",
};
// Tied to the order of BMP_FILES: bare_load keys the picture at this index, so a file inserted
// before the cursor must move it too.
const int CURSOR = 3; // index of the cursor in BMP_FILES

// The pixel at the bottom-left corner of a 32-bit picture.
Uint32 bottom_left(SDL_Surface *s) {
    Uint32 v = 0;
    SDL_LockSurface(s);
    const Uint8 *row = static_cast<const Uint8 *>(s->pixels) + (s->h - 1) * s->pitch;
    // At most four bytes are taken: a 24-bit picture gives three, and the fourth stays 0 from the
    // initialisation above.
    memcpy(&v, row, s->format->BytesPerPixel < 4 ? s->format->BytesPerPixel : 4);
    SDL_UnlockSurface(s);
    return v;
}

} // namespace

SDL_Surface *bare_open() {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "bare: SDL_Init failed: %s\n", SDL_GetError());
        return nullptr;
    }
    SDL_Surface *display = SDL_SetVideoMode(640, 480, 32, SDL_ANYFORMAT);
    if (display == nullptr) {
        fprintf(stderr, "bare: SDL_SetVideoMode failed: %s\n", SDL_GetError());
        // The caller gets only null and ends without SDL_Quit, so the video started above is shut
        // down here.
        SDL_Quit();
        return nullptr;
    }
    SDL_WM_SetCaption("Zelvo OS4 ported by the Zelvo team", nullptr);
    return display;
}

bool bare_load(BareFiles &files) {
    for (const char *file : BMP_FILES) {
        SDL_Surface *picture = SDL_LoadBMP(file);
        if (picture == nullptr) {
            fprintf(stderr, "bare: cannot load %s: %s\n", file, SDL_GetError());
            // Pictures loaded so far stay in `files`, so the caller still has to call bare_free
            // after a failure.
            return false;
        }
        files.pictures.push_back(picture);
    }
    SDL_Surface *cursor = files.pictures[CURSOR];
    // The key is compared with raw pixels, so magenta is mapped to the cursor's own format.
    SDL_SetColorKey(cursor, SDL_SRCCOLORKEY, SDL_MapRGB(cursor->format, 255, 0, 255));
    files.font = IMG_Load("img/SmallNeon.png");
    if (files.font == nullptr) {
        fprintf(stderr, "bare: cannot load img/SmallNeon.png: %s\n", IMG_GetError());
        return false;
    }
    // The corner pixel is already in the font's format and needs no SDL_MapRGB.
    SDL_SetColorKey(files.font, SDL_SRCCOLORKEY, bottom_left(files.font));
    return true;
}

void bare_frame(SDL_Surface *display, const BareFiles &files) {
    SDL_FillRect(display, nullptr, 0);
    // Needs a successful bare_load, since pictures[0] is read unchecked.
    SDL_BlitSurface(files.pictures[0], nullptr, display, nullptr);
    SDL_Flip(display);
}

void bare_free(BareFiles &files) {
    for (SDL_Surface *picture : files.pictures) {
        SDL_FreeSurface(picture);
    }
    // Emptied, like the font pointer below, so a second call frees nothing twice.
    files.pictures.clear();
    if (files.font != nullptr) {
        SDL_FreeSurface(files.font);
        files.font = nullptr;
    }
}
