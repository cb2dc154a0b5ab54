// The game object: board store, colour rolls, cell positions and the new-game reset.
#include "game/game.h"

#include <cstdlib>

// The game. Built before main (after font, pstart and intro), reset by newgame,
// advanced by the game frame and the game keys, read by gameover.
Game game KD_BUILD_ORDER(KD_ORDER_GAME);

// Cleared triples per speed step. Set by the options' Apply, read by the board pass.
int linenum = 10;

// Whether (row, col) lies on the 17 x 8 playing field.
static bool on_field(int row, int col) {
    return row >= 0 && row < BOARD_ROWS && col >= 0 && col < BOARD_COLS;
}

// The colours are rolled before main seeds rand; newgame hands a fresh preview
// to every played game, so these first rolls are never seen.
Game::Game() {
    matrix.block.color.randcolor();
    matrix.block.nextcolor.randcolor();
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            matrix.set(r, c, COLOR_EMPTY);
        }
    }
}

// rand() % 10 gives 0 to 9, and 0 is read as 1, so yellow comes up twice as
// often as each other colour. Kept as players know it.
void Game::TileMatrix::GameBlock::Color::randcolor() {
    do {
        c0 = rand() % 10;
        c1 = rand() % 10;
        c2 = rand() % 10;
        if (c0 == 0) {
            c0 = 1;
        }
        if (c1 == 0) {
            c1 = 1;
        }
        if (c2 == 0) {
            c2 = 1;
        }
    } while (c0 == c1 && c1 == c2);
}

int Game::TileMatrix::cell(int row, int col) const {
    if (!on_field(row, col)) {
        return COLOR_EMPTY;
    }
    return board[row * STORE_COLS + col];
}

// Writes outside the field are dropped so the margin stays empty.
void Game::TileMatrix::set(int row, int col, int code) {
    if (on_field(row, col)) {
        board[row * STORE_COLS + col] = code;
    }
}

// tabcount is left alone: the count toward the next speed step runs on from
// the previous game. Kept as players know it.
void Game::newgame() {
    paused = false;
    moved_while_paused = false;
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            matrix.set(r, c, COLOR_EMPTY);
        }
    }
    matrix.tabs = 0;
    matrix.speed = 20;
    // The preview becomes the piece before a new preview is rolled.
    matrix.block.color = matrix.block.nextcolor;
    matrix.score = 0;
    matrix.block.nextcolor.randcolor();
    matrix.block.row = 0;
    matrix.block.col = 3;
}

void getcords(int row, int col, int &x, int &y) {
    if (!on_field(row, col)) {
        x = -1;
        y = -1;
        return;
    }
    x = BOARD_X + CELL_W * col;
    y = BOARD_Y + CELL_H * row;
}
