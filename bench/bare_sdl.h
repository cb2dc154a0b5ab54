// The game's start-up done with bare SDL calls: the same window, the same
// files, one frame. The floor the game's own start-up and memory are held against.
#ifndef ZELVO_BENCH_BARE_SDL_H
#define ZELVO_BENCH_BARE_SDL_H

#include <SDL/SDL.h>

#include <vector>

// Every file the game reads at start-up, loaded as plain surfaces.
struct BareFiles {
    std::vector<SDL_Surface *> pictures; // the BMP files, in the game's loading order
    SDL_Surface *font = nullptr;         // the PNG font picture
};

// Starts SDL's video and opens the game's window with its caption. Null,
// after a message, when SDL or the mode cannot start.
SDL_Surface *bare_open();

// Loads every file from img/ under the working directory and sets the colour
// keys the game sets. False, after a message, when one is missing.
bool bare_load(BareFiles &files);

// Draws one frame as the game's first one: clear, the intro picture, flip.
void bare_frame(SDL_Surface *display, const BareFiles &files);

// Frees every loaded surface.
void bare_free(BareFiles &files);

#endif
