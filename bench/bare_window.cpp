// A bare SDL program that opens the game's window, loads the game's files and
// shows the intro picture until it is told to quit: the memory floor the
// game's peak resident size is held against.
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
    while (running) {
        bare_frame(display, files);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            running = running && event.type != SDL_QUIT;
        }
        SDL_Delay(16);
    }
    puts(loaded ? "bare: quit event" : "bare: files missing");
    bare_free(files);
    SDL_Quit();
    return loaded ? 0 : 1;
}
