// Screen ids, and the functions that draw and answer input for whichever screen is current.
#ifndef ZELVO_SCREENS_SCREENS_H
#define ZELVO_SCREENS_SCREENS_H

#include <SDL/SDL.h>

// The values of kdhwnd.screen, the program's one state machine.
enum ScreenId {
    SCREEN_BLANK = 0,   // before load: nothing drawn, no input
    SCREEN_INTRO = 1,   // intro picture dissolving into the menu
    SCREEN_MENU = 2,    // start menu
    SCREEN_OPTIONS = 3, // options: lines per speed step, window or full screen
    SCREEN_CREDITS = 4, // credits
    SCREEN_GAME = 5,    // a game in play, paused or not
    SCREEN_SCORES = 6,  // high-score table and name entry
};

// Draws the current screen, runs its per-frame work and flips. Called by main loop.
void render(int screen);

// Input handlers; load() puts them in kdhwnd's slots. Called by main loop.
void keydown(int key);
void keyup(int key);
void mousemove(int x, int y);
void mousedown(int button, int x, int y);
void onevent(SDL_Event *event);

// The start menu (start_menu.cpp).
void menu_draw();
void menu_key(int key);
void menu_point(int x, int y);
void menu_click();

// The options screen (options.cpp).
void options_draw();
void options_key(int key);

// The credits screen (credits.cpp).
void credits_draw();
void credits_key(int key);
void credits_click();

// The pause line drawn over a paused game (pause.cpp). Called by the game frame.
void pause_draw();

#endif
