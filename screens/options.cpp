// The options screen.
#include "screens/screens.h"

// Placeholder until this part of the game is written.
void options_draw() {}
void options_key(int) {}
