// Timings of the board pass and of drawing the board.
#include "bench/world.h"
#include "game/game.h"

#include <benchmark/benchmark.h>

namespace {

// A settled busy board: every scan runs in full and the gravity pass moves nothing.
void BM_BlockProcSettledBoard(benchmark::State &state) {
    world_open();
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
    world_open();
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

// Every one of the 136 cells drawn with the game's own block pictures.
void BM_DrawmatrixFullBoard(benchmark::State &state) {
    world_open();
    calm_board(0);
    for (auto _ : state) {
        game.drawmatrix();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawmatrixFullBoard);

} // namespace
