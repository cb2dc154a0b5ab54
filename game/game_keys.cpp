// The game screen's keys.
#include "game/game.h"

// The lowest row a key may move the piece's bottom block to; resting places
// are reached by the timed fall only.
constexpr int LAST_KEY_ROW = BOARD_ROWS - 3;

// Whether the piece may move sideways into column `to`. The cells beside the
// top and middle block are tested, and the one below the bottom block, but
// not the one beside it. Kept as players know it.
static bool can_go(const Game::TileMatrix &m, int to) {
    int row = m.block.row;
    return m.cell(row, to) == COLOR_EMPTY && m.cell(row + 1, to) == COLOR_EMPTY &&
           m.cell(row + 3, to) == COLOR_EMPTY;
}

// Whether one row down keeps the piece clear of any place where it would rest.
static bool can_sink(const Game::TileMatrix &m) {
    int row = m.block.row;
    int col = m.block.col;
    return m.cell(row + 3, col) == COLOR_EMPTY && row + 3 <= LAST_KEY_ROW &&
           m.cell(row + 4, col) == COLOR_EMPTY;
}

// Whether the piece stands where it stood, with its colours in the same order.
static bool same_piece(const Game::TileMatrix::GameBlock &a, const Game::TileMatrix::GameBlock &b) {
    return a.col == b.col && a.row == b.row && a.color.c0 == b.color.c0 &&
           a.color.c1 == b.color.c1 && a.color.c2 == b.color.c2;
}

// The keys act whether or not the game is paused; a paused piece just does not fall.
void game_key(int key) {
    Game::TileMatrix &m = game.matrix;
    Game::TileMatrix::GameBlock &p = m.block;
    const Game::TileMatrix::GameBlock before = p;
    Game::TileMatrix::GameBlock::Color old = p.color;
    switch (key) {
    case SDLK_ESCAPE:
        kdhwnd.screen = SCREEN_MENU;
        break;
    case SDLK_p:
    case 'P':
        game.paused = !game.paused;
        break;
    case SDLK_s:
    case 'S':
        // Every colour moves up a cell; the top one goes to the bottom.
        p.color.c0 = old.c1;
        p.color.c1 = old.c2;
        p.color.c2 = old.c0;
        break;
    case SDLK_a:
    case 'A':
        // Every colour moves down a cell; the bottom one goes to the top.
        p.color.c0 = old.c2;
        p.color.c1 = old.c0;
        p.color.c2 = old.c1;
        break;
    case SDLK_DOWN:
        if (can_sink(m)) {
            p.row += 1;
        }
        break;
    case SDLK_RIGHT:
        if (p.col <= BOARD_COLS - 2 && can_go(m, p.col + 1)) {
            p.col += 1;
        }
        break;
    case SDLK_LEFT:
        if (p.col >= 1 && can_go(m, p.col - 1)) {
            p.col -= 1;
        }
        break;
    default:
        break;
    }
    // A key that found no room changed nothing, paused or not.
    if (game.paused && !same_piece(before, p)) {
        game.moved_while_paused = true;
    }
}
