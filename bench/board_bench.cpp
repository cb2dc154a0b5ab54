// Timings of the board pass and of drawing the board.
#include "game/game.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Opens the 640 x 480 display once, before any benchmark runs, so the block
// pictures have a surface to be drawn on.
struct Display {
    Display() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (SDL_Init(SDL_INIT_VIDEO) < 0) {
            fprintf(stderr, "bench: SDL_Init failed: %s\n", SDL_GetError());
            exit(1);
        }
        kdhwnd.surface = SDL_SetVideoMode(640, 480, 32, SDL_ANYFORMAT);
        if (kdhwnd.surface == nullptr) {
            fprintf(stderr, "bench: SDL_SetVideoMode failed: %s\n", SDL_GetError());
            exit(1);
        }
    }
    ~Display() { SDL_Quit(); }
};

Display display;

// Colour at (r, c) such that no two neighbours in any direction are equal,
// so the board holds no triple at all.
int calm(int r, int c) {
    return 1 + (3 * r + c) % 9;
}

// Fills rows `from` to 16 of every column with calm colours; the piece stays
// at its entry place, clear of the top rows.
void calm_board(int from) {
    game.newgame();
    for (int r = from; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            game.matrix.set(r, c, calm(r, c));
        }
    }
}

// A settled busy board: every scan runs in full and the gravity pass moves nothing.
void BM_BlockProcSettledBoard(benchmark::State &state) {
    calm_board(4);
    for (auto _ : state) {
        game.blockProc();
        benchmark::DoNotOptimize(game.matrix.board);
    }
}
BENCHMARK(BM_BlockProcSettledBoard);

// A busy board with holes every other row: the gravity pass drops whole stacks.
// The board is put back each time; the copy is part of the timing.
void BM_BlockProcFallingBlocks(benchmark::State &state) {
    calm_board(4);
    for (int r = 5; r < BOARD_ROWS - 1; r += 2) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            game.matrix.set(r, c, 0);
        }
    }
    const Game::TileMatrix start = game.matrix;
    for (auto _ : state) {
        game.matrix = start;
        game.blockProc();
        benchmark::DoNotOptimize(game.matrix.board);
    }
}
BENCHMARK(BM_BlockProcFallingBlocks);

// Every one of the 136 cells drawn with a 32 x 16 picture in the display's format.
void BM_DrawmatrixFullBoard(benchmark::State &state) {
    SDL_PixelFormat *f = kdhwnd.surface->format;
    for (int code = 1; code <= 9; ++code) {
        KdImage &image = game.images[code];
        image.surface = SDL_CreateRGBSurface(SDL_SWSURFACE, CELL_W, CELL_H, f->BitsPerPixel,
                                             f->Rmask, f->Gmask, f->Bmask, f->Amask);
        SDL_FillRect(image.surface, nullptr, SDL_MapRGB(f, 20 * code, 255 - 20 * code, 128));
        image.hwnd = &kdhwnd;
    }
    calm_board(0);
    for (auto _ : state) {
        game.drawmatrix();
        benchmark::ClobberMemory();
    }
    for (KdImage &image : game.images) {
        image.release();
    }
}
BENCHMARK(BM_DrawmatrixFullBoard);

} // namespace
