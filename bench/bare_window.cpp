// A bare SDL program that opens the game's window, loads the game's files and
// shows the intro picture until it is told to quit: the memory floor the
// game's peak resident size is held against, and, run in an X server, the
// floor of a frame's processor share.
#include "bench/bare_sdl.h"

#include <cstdio>

int main(int, char **) {
    SDL_Surface *display = bare_open();
    if (display == nullptr) {
        return 1;
    }
    BareFiles files;
    bool loaded = bare_load(files);
    bool running = loaded;
    // Paced as the game's frame loop: at least 16 ms a frame.
    while (running) {
        Uint32 start = SDL_GetTicks();
        bare_frame(display, files);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            running = running && event.type != SDL_QUIT;
        }
        Uint32 spent = SDL_GetTicks() - start;
        if (spent < 16) {
            SDL_Delay(16 - spent);
        }
    }
    puts(loaded ? "bare: quit event" : "bare: files missing");
    bare_free(files);
    SDL_Quit();
    return loaded ? 0 : 1;
}
