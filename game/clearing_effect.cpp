// The clearing effect: a cleared block dissolves into black.
#include "game/game.h"

// Placeholder until this part of the game is written.
void Game::draweffect(int, int) {}
