// Zelvo: start SDL, open the window, load the artwork and run the frame loop.
#include "shell/kd.h"
#include "shell/assets.h"
#include "shell/input.h"
#include "shell/pads.h"
#include "screens/screens.h"
#include "app/session.h"

#include <cstdlib>

static const char caption[] = "Zelvo OS4 ported by the Zelvo team";

#ifdef __GLIBC__
// The table is read while the globals are built, before main runs, and a
// replay must take it from its recording instead of scores.dat. glibc hands
// (argc, argv, envp) to the functions of .init_array, so the options are read
// here, at a priority that runs before every global of the game is built.
__attribute__((constructor(101))) static void read_options_early(int argc, char **argv, char **) {
    read_options(argc, argv);
}
#endif

int main(int argc, char **argv) {
    // Where the options could not be read early, they are read here.
    read_options(argc, argv);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "Could not initialize SDL: %s\n", SDL_GetError());
        return 0;
    }
    atexit(SDL_Quit);

    kdhwnd.surface = kdsetmode(SDL_ANYFORMAT, caption);
    if (kdhwnd.surface == nullptr) {
        return 0;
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
