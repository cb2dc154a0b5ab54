// Shared set-up for the game tests: a clean game on the real globals, boards
// written as small pictures, and block pictures drawn on the real display.
#ifndef ZELVO_TESTS_GAME_FIXTURE_H
#define ZELVO_TESTS_GAME_FIXTURE_H

#include "game/game.h"
#include "screens/screens.h"
#include "tests/support/probe_font.h"
#include "tests/support/seams.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One cell of the board.
struct Spot {
    int row;
    int col;
};

// A few rows of a board: lines of 8 characters, '.' for an empty cell and a digit
// for a colour code, the first line on board row `top`.
struct Picture {
    int top;
    std::vector<std::string> rows;
};

// The whole 17-row board of a picture, one line per row, for readable diffs.
inline std::string board_text(const Picture &p) {
    std::string text;
    for (int r = 0; r < BOARD_ROWS; ++r) {
        int i = r - p.top;
        text += (i >= 0 && i < static_cast<int>(p.rows.size())) ? p.rows[i] : "........";
        text += '\n';
    }
    return text;
}

// The game's board in the same form.
inline std::string board_text() {
    std::string text;
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            int code = game.matrix.cell(r, c);
            text += code == 0 ? '.' : static_cast<char>('0' + code);
        }
        text += '\n';
    }
    return text;
}

// The display colour of block picture `code` in draw_blocks().
inline Uint32 block_rgb(int code) {
    return display_rgb(20 * code + 10, 200 - 15 * code, 77);
}

// How many pixels of the display in [x0, x1) x [y0, y1) hold `value`.
inline int count_pixels(Uint32 value, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            n += getpixel(kdhwnd.surface, x, y) == value;
        }
    }
    return n;
}

// Starts every test on an empty board with the piece at its entry place,
// writing with the probe font, and puts the world back afterwards.
class GameTest : public testing::Test {
protected:
    void SetUp() override {
        seams::reset();
        use_probe_font();
        game.newgame();
        game.matrix.block.color = {1, 2, 3};
        game.matrix.block.nextcolor = {4, 5, 6};
        game.matrix.tabcount = 0;
        linenum = 10;
        kdhwnd.screen = SCREEN_GAME;
    }

    void TearDown() override { seams::reset(); }

    // Empties the board and writes the picture into it.
    static void put(const Picture &p) {
        for (int r = 0; r < BOARD_ROWS; ++r) {
            for (int c = 0; c < BOARD_COLS; ++c) {
                game.matrix.set(r, c, 0);
            }
        }
        for (size_t i = 0; i < p.rows.size(); ++i) {
            ASSERT_EQ(p.rows[i].size(), static_cast<size_t>(BOARD_COLS)) << p.rows[i];
            for (int c = 0; c < BOARD_COLS; ++c) {
                char ch = p.rows[i][c];
                game.matrix.set(p.top + static_cast<int>(i), c, ch == '.' ? 0 : ch - '0');
            }
        }
    }

    // Gives `image` a w x h surface of one colour, drawn on the display.
    static void give_image(KdImage &image, int w, int h, Uint32 color) {
        image.release();
        SDL_PixelFormat *f = kdhwnd.surface->format;
        image.surface = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f->BitsPerPixel, f->Rmask,
                                             f->Gmask, f->Bmask, f->Amask);
        ASSERT_NE(image.surface, nullptr);
        SDL_FillRect(image.surface, nullptr, color);
        image.hwnd = &kdhwnd;
    }

    // Block pictures 1 to 9 in colours of their own, the size of a cell.
    static void draw_blocks() {
        for (int code = 1; code <= 9; ++code) {
            give_image(game.images[code], CELL_W, CELL_H, block_rgb(code));
        }
    }

    // Paints the whole display white, so black pixels stand out.
    static void whiten() { SDL_FillRect(kdhwnd.surface, nullptr, display_rgb(255, 255, 255)); }

private:
    WorldSnapshot world_;
};

#endif
