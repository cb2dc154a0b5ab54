// The game's run: start SDL, open the window, load the artwork and run the frame loop.
#include "app/run.h"
#include "shell/kd.h"
#include "shell/assets.h"
#include "shell/input.h"
#include "shell/pads.h"
#include "screens/screens.h"
#include "app/session.h"

#include <cstdlib>

static const char caption[] = "Zelvo OS4 ported by the Zelvo team";

int run_game() {
    // A game that did not start says so in its status too, so that a
    // launcher, a desktop or a script can tell.
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "Could not initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    atexit(SDL_Quit);

    kdhwnd.surface = kdsetmode(SDL_ANYFORMAT, caption);
    if (kdhwnd.surface == nullptr) {
        return 1; // told by kdsetmode
    }

    // A replay plays the recorded keys alone: it never opens a pad.
    if (input_mode() != INPUT_REPLAY) {
        pads_open();
    }

    kdhwnd.active = 1;
    kdhwnd.screen = SCREEN_BLANK;
    kdhwnd.keydown = nullptr;
    kdhwnd.keyup = nullptr;
    kdhwnd.mousemove = nullptr;
    kdhwnd.mousedown = nullptr;
    kdhwnd.onevent = nullptr;

    srand(input_seed());
    session_begin();
    load(SCREEN_INTRO);
    kdhwnd.render = render;

    kdloop();
    int status = session_end();

    // SDL ignores this for the display surface; kept so every owner frees what it holds.
    SDL_FreeSurface(kdhwnd.surface);
    SDL_Quit();
    return status;
}
