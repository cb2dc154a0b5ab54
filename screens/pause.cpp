// The pause line over a paused game.
#include "screens/screens.h"

// Placeholder until this part of the game is written.
void pause_draw() {}
