// The game screen's keys.
#include "game/game.h"

// Placeholder until this part of the game is written.
void game_key(int) {}
