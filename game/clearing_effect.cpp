// The clearing effect: a cleared block dissolves into black.
#include "game/game.h"
#include "shell/input.h"

#include <cstdlib>

// Black pixels thrown at a cell per call.
constexpr int EFFECT_PIXELS = 255;

// Pause after each call, so a triple takes a visible moment to vanish.
constexpr Uint32 EFFECT_DELAY = 5; // ms

// Blackens random pixels of the block area at the cell's screen position. The
// area is the size of the empty-cell picture; pixels that would land off the
// display are skipped, and without that picture nothing is drawn, though the
// pause stays so the game keeps its pace.
void Game::draweffect(int row, int col) {
    int x = 0;
    int y = 0;
    getcords(row, col, x, y);
    SDL_Surface *area = images[COLOR_EMPTY].surface;
    SDL_Surface *screen = kdhwnd.surface;
    if (area != nullptr && area->w > 0 && area->h > 0 && screen != nullptr) {
        for (int i = 0; i < EFFECT_PIXELS; ++i) {
            int px = x + rand() % area->w;
            int py = y + rand() % area->h;
            if (px >= 0 && px < screen->w && py >= 0 && py < screen->h) {
                setpixel(screen, px, py, 0);
            }
        }
    }
    input_delay(EFFECT_DELAY);
}
