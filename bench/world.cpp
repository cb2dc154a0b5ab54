// The display and the artwork every benchmark draws with.
#include "bench/world.h"
#include "game/game.h"
#include "screens/screens.h"
#include "shell/assets.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool up = false; // SDL started, display open, artwork loaded

} // namespace

void world_open() {
    if (up) {
        return;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "bench: SDL_Init failed: %s\n", SDL_GetError());
        exit(1);
    }
    kdhwnd.surface = SDL_SetVideoMode(640, 480, 32, SDL_ANYFORMAT);
    if (kdhwnd.surface == nullptr) {
        fprintf(stderr, "bench: SDL_SetVideoMode failed: %s\n", SDL_GetError());
        exit(1);
    }
    kdhwnd.active = 1;
    // The game's own loading, with its handlers and render in the slots.
    load(SCREEN_INTRO);
    kdhwnd.render = render;
    up = true;
}

void world_close() {
    unload();
    SDL_Quit();
    kdhwnd.surface = nullptr;
    up = false;
}

// Colour at (r, c) such that no two neighbours in any direction are equal.
static int calm(int r, int c) {
    return 1 + (3 * r + c) % 9;
}

void calm_board(int from) {
    game.newgame();
    for (int r = from; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            game.matrix.set(r, c, calm(r, c));
        }
    }
}
