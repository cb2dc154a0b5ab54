// A child for the leak test: loads one block picture into a KdImage and, when
// asked to "drop" it, forgets the surface without freeing it, as a release
// that lost its SDL_FreeSurface would. With "free" it tidies up as the game
// does; with "twice" it loads a second picture into the same image first.
#include "shell/kd.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    bool known = argc == 2 && (strcmp(argv[1], "drop") == 0 || strcmp(argv[1], "free") == 0 ||
                               strcmp(argv[1], "twice") == 0);
    if (!known) {
        fprintf(stderr, "usage: %s drop|free|twice\n", argv[0]);
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "leak child: SDL_Init failed: %s\n", SDL_GetError());
        return 2;
    }
    KdImage image;
    image.loadbmp("img/block_red.bmp", "leak child: cannot load %s\n");
    if (image.surface == nullptr) {
        return 2;
    }
    if (strcmp(argv[1], "drop") == 0) {
        image.surface = nullptr;
    }
    if (strcmp(argv[1], "twice") == 0) {
        image.loadbmp("img/block_dblue.bmp", "leak child: cannot load %s\n");
        if (image.surface == nullptr) {
            return 2;
        }
    }
    image.release();
    SDL_Quit();
    return 0;
}
