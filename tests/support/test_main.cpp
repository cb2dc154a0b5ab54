// Test entry: a real SDL display under the dummy video driver, then every test.
#include "shell/kd.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "test: SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    kdhwnd.surface = SDL_SetVideoMode(640, 480, 32, SDL_ANYFORMAT);
    if (kdhwnd.surface == nullptr) {
        fprintf(stderr, "test: SDL_SetVideoMode failed: %s\n", SDL_GetError());
        return 1;
    }
    int status = RUN_ALL_TESTS();
    SDL_Quit();
    return status;
}
