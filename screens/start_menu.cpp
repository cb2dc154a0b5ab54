// The start menu.
#include "screens/screens.h"

// Placeholder until this part of the game is written.
void menu_draw() {}
void menu_key(int) {}
void menu_point(int, int) {}
void menu_click() {}
