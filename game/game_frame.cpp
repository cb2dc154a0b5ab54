// The game screen's frame: drawing, pause and the timed fall.
#include "game/game.h"

// Placeholder until this part of the game is written.
void game_frame() {}
void Game::drawmatrix() {}
void Game::logic() {}
