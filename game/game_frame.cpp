// The game screen's frame: drawing, pause and the timed fall.
#include "game/game.h"
#include "shell/input.h"

#include <cstdio>

// Every frame of the game screen waits this long before the piece may fall.
constexpr Uint32 FRAME_DELAY = 30; // ms

// The last row the timed fall moves the piece from.
constexpr int LAST_FALL_ROW = 15;

// Draws one block picture at the cell's screen position.
static void draw_cell(const Game &g, int row, int col, int code) {
    int x = 0;
    int y = 0;
    getcords(row, col, x, y);
    g.images[code].draw(x, y);
}

void Game::drawmatrix() {
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            int code = matrix.cell(r, c);
            if (code != COLOR_EMPTY) {
                draw_cell(*this, r, c, code);
            }
        }
    }
}

// The fall is counted in frames: the piece drops one row when `wait` has
// counted past `speed`.
void Game::logic() {
    input_delay(FRAME_DELAY);
    if (matrix.speed >= wait + 1) {
        wait += 1;
    } else {
        wait = 0;
        if (matrix.block.row <= LAST_FALL_ROW) {
            matrix.block.row += 1;
        }
    }
    // The board pass runs in every unpaused frame, fall or not.
    blockProc();
}

// Everything is drawn before the board pass runs, so cells it clears are still
// on the screen while they dissolve.
void game_frame() {
    const Game::TileMatrix &m = game.matrix;
    const Game::TileMatrix::GameBlock &p = m.block;
    game.background.draw(0, 0);
    game.drawmatrix();

    game.images[p.nextcolor.c0].draw(PREVIEW_X, PREVIEW_Y);
    game.images[p.nextcolor.c1].draw(PREVIEW_X, PREVIEW_Y + CELL_H);
    game.images[p.nextcolor.c2].draw(PREVIEW_X, PREVIEW_Y + 2 * CELL_H);

    draw_cell(game, p.row, p.col, p.color.c0);
    draw_cell(game, p.row + 1, p.col, p.color.c1);
    draw_cell(game, p.row + 2, p.col, p.color.c2);

    char line[32];
    snprintf(line, sizeof line, "Score: %i", m.score);
    font.write(200, 60, line);
    snprintf(line, sizeof line, "Tabs: %d", m.tabs);
    font.write(310, 60, line);

    if (game.paused) {
        pause_draw();
        return;
    }
    game.logic();
}
