// The credits screen.
#include "screens/screens.h"

// Placeholder until this part of the game is written.
void credits_draw() {}
void credits_key(int) {}
void credits_click() {}
