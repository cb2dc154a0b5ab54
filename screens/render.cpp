// Screen dispatch: which screen draws and which screen answers input.
#include "shell/kd.h"
#include "screens/screens.h"

// Placeholder until the screens exist: every screen is blank.
void render(int) {
    SDL_Flip(kdhwnd.surface);
}

// Placeholders until the screens exist: input is ignored.
void keydown(int) {}
void keyup(int) {}
void mousemove(int, int) {}
void mousedown(int, int, int) {}
void onevent(SDL_Event *) {}
