// The board's size and where the game screen draws it: shared by the game
// and the art generator, which paints the frame and the preview box around
// these same pixels.
#ifndef ZELVO_GAME_BOARD_H
#define ZELVO_GAME_BOARD_H

// The playing field: 17 rows of 8 cells, row 0 at the top.
constexpr int BOARD_ROWS = 17;
constexpr int BOARD_COLS = 8;

// The store keeps a margin of empty cells below and to the right of the
// field, so the neighbour tests of the rules read 0 past its edges.
constexpr int STORE_ROWS = BOARD_ROWS + 5;
constexpr int STORE_COLS = BOARD_COLS + 5;

// Where cell (0, 0) is drawn, and the size of a cell, in pixels.
constexpr int BOARD_X = 185;
constexpr int BOARD_Y = 95;
constexpr int CELL_W = 32;
constexpr int CELL_H = 16;

// Where the preview's top block is drawn; the other two follow below it.
constexpr int PREVIEW_X = 510; // pixels
constexpr int PREVIEW_Y = 200; // pixels

#endif
