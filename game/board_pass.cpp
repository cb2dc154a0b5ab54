// The board pass: landing, matching, clearing and gravity.
#include "game/game.h"

// Placeholder until this part of the game is written.
void Game::blockProc() {}
