// The end of a game.
#include "scores/scores.h"

// Placeholder until this part of the game is written.
void gameover() {}
