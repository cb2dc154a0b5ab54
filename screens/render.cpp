// Screen dispatch: which screen draws and which screen answers input.
#include "shell/kd.h"
#include "screens/screens.h"
#include "screens/intro.h"
#include "game/game.h"
#include "scores/scores.h"

// The black panel that the options, credits and high-score texts stand on, pixels.
static const int PANEL_X = 35, PANEL_Y = 82, PANEL_W = 586, PANEL_H = 370;

// The menu picture, and for the text screens the panel over it.
static void backdrop(bool panel) {
    pstart.menubg.blit(kdhwnd.surface, 0, 0);
    if (panel) {
        paint.fillrect(PANEL_X, PANEL_Y, PANEL_W, PANEL_H, 0);
    }
}

// Draws the current screen and runs its per-frame work; every frame ends by
// being shown (a frame equal to the one on show is not sent again).
void render(int screen) {
    switch (screen) {
    case SCREEN_INTRO:
        intro.update();
        break;
    case SCREEN_MENU:
        backdrop(false);
        menu_draw();
        break;
    case SCREEN_OPTIONS:
        backdrop(true);
        options_draw();
        break;
    case SCREEN_CREDITS:
        backdrop(true);
        credits_draw();
        break;
    case SCREEN_GAME:
        game_frame();
        break;
    case SCREEN_SCORES:
        backdrop(true);
        highscores_draw();
        break;
    default: // the blank screen, and any id no screen answers to
        break;
    }
    show_frame();
}

// Hands a key press to the screen on show; the intro answers Return itself.
void keydown(int key) {
    switch (kdhwnd.screen) {
    case SCREEN_INTRO:
        if (key == SDLK_RETURN) {
            kdhwnd.screen = SCREEN_MENU;
        }
        break;
    case SCREEN_MENU:
        menu_key(key);
        break;
    case SCREEN_OPTIONS:
        options_key(key);
        break;
    case SCREEN_CREDITS:
        credits_key(key);
        break;
    case SCREEN_GAME:
        game_key(key);
        break;
    case SCREEN_SCORES:
        highscores_key(key);
        break;
    default:
        break;
    }
}

// Releases change nothing on any screen. Kept as players know it.
void keyup(int) {}

// Only the start menu follows the pointer.
void mousemove(int x, int y) {
    if (kdhwnd.screen == SCREEN_MENU) {
        menu_point(x, y);
    }
}

// Any button anywhere is a click, wheel steps included; the position is not looked at.
void mousedown(int, int, int) {
    switch (kdhwnd.screen) {
    case SCREEN_INTRO:
        kdhwnd.screen = SCREEN_MENU;
        break;
    case SCREEN_MENU:
        menu_click();
        break;
    case SCREEN_CREDITS:
        credits_click();
        break;
    default:
        break;
    }
}

// The raw event hook is offered every event and uses none. Kept as players know it.
void onevent(SDL_Event *) {}
