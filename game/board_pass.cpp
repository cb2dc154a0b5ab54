// The board pass: landing, matching, clearing and gravity.
#include "game/game.h"
#include "scores/scores.h"
#include "shell/input.h"
#include "shell/replay_file.h"

namespace {

// One board cell.
struct Spot {
    int row;
    int col;
};

// Times each cleared triple dissolves: three cells, then a full-screen update.
constexpr int EFFECT_ROUNDS = 25;

// Shows the three cells dissolving, in the order the scan found them.
void dissolve(Game &g, const Spot (&cells)[3]) {
    // Each update shows the frame as drawn so far, so what it lists is drawn first.
    end_frame_list();
    for (int round = 0; round < EFFECT_ROUNDS; ++round) {
        for (const Spot &s : cells) {
            g.draweffect(s.row, s.col);
        }
        SDL_UpdateRect(kdhwnd.surface, 0, 0, 640, 480);
    }
    // The window now shows the dissolve, not the frame last sent.
    forget_shown_frame();
}

// Empties a triple, counts it, steps the speed up every linenum triples and
// dissolves it on the screen.
void clear_triple(Game &g, Spot a, Spot b, Spot c) {
    Game::TileMatrix &m = g.matrix;
    const Spot cells[3] = {a, b, c};
    for (const Spot &s : cells) {
        m.set(s.row, s.col, COLOR_EMPTY);
    }
    m.score += 6;
    m.tabs += 1;
    m.tabcount += 1;
    if (m.tabcount >= linenum) {
        m.tabcount = 0;
        // 20, 16, 12, 8, 4 and then 5 for good: the last step slows the game
        // down a little. Kept as players know it.
        if (m.speed - 4 > 3) {
            m.speed -= 4;
        } else {
            m.speed = 5;
        }
    }
    dissolve(g, cells);
}

// The game as a replay compares it at a landing, in a fixed order: the board
// row by row, the piece and the preview, the counters, the fall count and the
// screen on show.
uint64_t landing_digest(const Game &g) {
    const Game::TileMatrix &m = g.matrix;
    const Game::TileMatrix::GameBlock &p = m.block;
    Digest digest;
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            digest.number(m.cell(r, c));
        }
    }
    const int fields[] = {p.color.c0,     p.color.c1, p.color.c2, p.nextcolor.c0, p.nextcolor.c1,
                          p.nextcolor.c2, p.col,      p.row,      m.score,        m.tabs,
                          m.speed,        m.tabcount, g.wait,     kdhwnd.screen};
    for (int field : fields) {
        digest.number(field);
    }
    return digest.value;
}

// Writes the resting piece into the board and brings in the next one; a piece
// resting with its top on row 0 ends the game, and is still written.
void land(Game &g) {
    Game::TileMatrix &m = g.matrix;
    Game::TileMatrix::GameBlock &p = m.block;
    if (p.row <= 0) {
        gameover();
    }
    m.set(p.row, p.col, p.color.c0);
    m.set(p.row + 1, p.col, p.color.c1);
    m.set(p.row + 2, p.col, p.color.c2);
    p.color = p.nextcolor;
    p.nextcolor.randcolor();
    p.row = 0;
    p.col = 3;
    input_landing(landing_digest(g));
}

// Clears the first horizontal triple, topmost then leftmost.
bool horizontal(Game &g) {
    const Game::TileMatrix &m = g.matrix;
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c + 2 < BOARD_COLS; ++c) {
            int k = m.cell(r, c);
            if (k != COLOR_EMPTY && m.cell(r, c + 1) == k && m.cell(r, c + 2) == k) {
                clear_triple(g, {r, c}, {r, c + 1}, {r, c + 2});
                return true;
            }
        }
    }
    return false;
}

// Clears the first vertical triple, leftmost then topmost.
bool vertical(Game &g) {
    const Game::TileMatrix &m = g.matrix;
    for (int c = 0; c < BOARD_COLS; ++c) {
        for (int r = 0; r + 2 < BOARD_ROWS; ++r) {
            int k = m.cell(r, c);
            if (k != COLOR_EMPTY && m.cell(r + 1, c) == k && m.cell(r + 2, c) == k) {
                clear_triple(g, {r, c}, {r + 1, c}, {r + 2, c});
                return true;
            }
        }
    }
    return false;
}

// Clears every diagonal triple still whole when the scan reaches its left end.
// The code is read once per cell, so a cell emptied by its down-right triple
// still starts an up-right one.
void diagonals(Game &g) {
    const Game::TileMatrix &m = g.matrix;
    for (int c = 0; c < BOARD_COLS; ++c) {
        for (int r = 0; r < BOARD_ROWS; ++r) {
            int k = m.cell(r, c);
            if (k == COLOR_EMPTY) {
                continue;
            }
            if (m.cell(r + 1, c + 1) == k && m.cell(r + 2, c + 2) == k) {
                clear_triple(g, {r, c}, {r + 1, c + 1}, {r + 2, c + 2});
            }
            if (r >= 2 && m.cell(r - 1, c + 1) == k && m.cell(r - 2, c + 2) == k) {
                clear_triple(g, {r, c}, {r - 1, c + 1}, {r - 2, c + 2});
            }
        }
    }
}

// Moves blocks down into empty cells. The pass runs downward over the cells
// it has just moved, so a block keeps falling until it meets another one,
// while a block standing on one that only starts to fall waits for a later
// pass.
void gravity(Game &g) {
    Game::TileMatrix &m = g.matrix;
    for (int c = 0; c < BOARD_COLS; ++c) {
        for (int r = 0; r + 1 < BOARD_ROWS; ++r) {
            int k = m.cell(r, c);
            if (k != COLOR_EMPTY && m.cell(r + 1, c) == COLOR_EMPTY) {
                m.set(r + 1, c, k);
                m.set(r, c, COLOR_EMPTY);
            }
        }
    }
}

} // namespace

// A call either lands the piece or resolves the board by one step: one
// horizontal or vertical triple per call, so a board settles over several
// frames. Kept as players know it.
void Game::blockProc() {
    // The piece rests with its bottom cell on the last row or on a block.
    const TileMatrix::GameBlock &p = matrix.block;
    if (p.row + 2 >= BOARD_ROWS - 1 || matrix.cell(p.row + 3, p.col) != COLOR_EMPTY) {
        land(*this);
        return;
    }
    if (horizontal(*this) || vertical(*this)) {
        return;
    }
    diagonals(*this);
    gravity(*this);
}
