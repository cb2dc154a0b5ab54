// The game object: board store, colour rolls, cell positions and the new-game reset.
#include "game/game.h"

// Placeholder until this part of the game is written.
Game game KD_BUILD_ORDER(KD_ORDER_GAME);
int linenum = 10;

Game::Game() {}
void Game::TileMatrix::GameBlock::Color::randcolor() {}
int Game::TileMatrix::cell(int, int) const { return 0; }
void Game::TileMatrix::set(int, int, int) {}
void Game::newgame() {}
void getcords(int, int, int &x, int &y) {
    x = -1;
    y = -1;
}
