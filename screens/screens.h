// The functions that draw and answer input for whichever screen is current.
#ifndef ZELVO_SCREENS_SCREENS_H
#define ZELVO_SCREENS_SCREENS_H

#include "shell/kd.h"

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

#endif
