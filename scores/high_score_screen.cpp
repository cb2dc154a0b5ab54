// The high-score screen: the table, and name entry after a qualifying game.
#include "scores/scores.h"

// Placeholder until this part of the game is written.
void highscores_draw() {}
void highscores_key(int) {}
