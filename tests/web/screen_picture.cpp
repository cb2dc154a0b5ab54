// Saves one screen of the desktop game as a BMP: the first frame the real
// code draws for a screen id, on SDL's own display surface. The browser
// journey holds the page's canvas against these pictures.
// Usage: zelvo_screen_picture SCREEN_ID OUT.bmp (run where img/ is).
#include "shell/kd.h"
#include "shell/assets.h"
#include "screens/screens.h"

#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s SCREEN_ID OUT.bmp\n", argv[0]);
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "Could not initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    kdhwnd.surface = kdsetmode(SDL_ANYFORMAT, "Zelvo");
    if (kdhwnd.surface == nullptr) {
        return 1;
    }
    int screen = atoi(argv[1]);
    load(screen);
    kdhwnd.render = render;
    kdhwnd.active = 1;
    kdframe();
    int status = SDL_SaveBMP(kdhwnd.surface, argv[2]) == 0 ? 0 : 1;
    unload();
    SDL_Quit();
    return status;
}
