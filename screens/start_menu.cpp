// The start menu: four items beside a cursor, chosen by Up and Down or by
// pointing, activated by Return or a click. The labels are part of the
// backdrop picture; the menu draws only the cursor.
#include "shell/kd.h"
#include "screens/screens.h"
#include "screens/menu_layout.h"
#include "game/game.h"
#include "scores/scores.h"

#include <cstdio>

namespace {

// Does what the selected item stands for.
void activate() {
    switch (pstart.menuindex) {
    case ITEM_NEW_GAME:
        game.newgame();
        kdhwnd.screen = SCREEN_GAME;
        break;
    case ITEM_OPTIONS:
        kdhwnd.screen = SCREEN_OPTIONS;
        break;
    case ITEM_CREDITS:
        kdhwnd.screen = SCREEN_CREDITS;
        break;
    case ITEM_QUIT:
        // The loop finishes this batch of events and draws no further frame.
        puts("Goodbye..");
        kdhwnd.active = 0;
        break;
    default:
        break;
    }
}

} // namespace

// Draws the cursor beside the selected item, over the backdrop render has drawn.
void menu_draw() {
    const MenuRow &row = MENU_ROWS[pstart.menuindex];
    pstart.cursorx = row.cursorx;
    pstart.cursory = row.cursory;
    pstart.cursor.blit(kdhwnd.surface, pstart.cursorx, pstart.cursory);
}

// Up and Down stop at the first and last item; they do not wrap.
void menu_key(int key) {
    switch (key) {
    case SDLK_UP:
        if (pstart.menuindex > ITEM_NEW_GAME) {
            --pstart.menuindex;
        }
        break;
    case SDLK_DOWN:
        if (pstart.menuindex < ITEM_QUIT) {
            ++pstart.menuindex;
        }
        break;
    case SDLK_RETURN:
        activate();
        break;
    default:
        break;
    }
}

// A pointer outside every zone keeps the selection.
void menu_point(int x, int y) {
    for (int i = 0; i < ITEM_COUNT; ++i) {
        const MenuRow &row = MENU_ROWS[i];
        if (x >= row.left && x <= row.right && y >= row.top && y <= row.bottom) {
            pstart.menuindex = i;
            return;
        }
    }
}

// A click activates the selection wherever it lands.
void menu_click() {
    activate();
}
