// The board pass: which triples go, in which order, what falls, and landing.
#include "tests/game/game_fixture.h"

#include <cstdlib>
#include <sstream>

namespace {

// The dissolving area used to tell the cleared cells apart: large enough that
// 255 x 25 random pixels leave a pattern that depends on which call drew it.
constexpr int AREA_W = 200;
// One cell gets 25 x 255 = 6375 draws, so at least 13625 of the 200 x 100 = 20000 pixels are left
// untouched by them. In an area the size of a cell, 32 x 16 = 512 pixels, the same draws would
// blacken nearly everything and the order would no longer show. The area must also fit on the
// display: from the last cell, (16, 7) at (409, 351), it reaches x 608 and y 450.
constexpr int AREA_H = 100;
constexpr unsigned SEED = 4242;

// The black pixels that dissolving `cells`, in this order, three to a triple,
// leaves on a white display after srand(SEED).
std::vector<bool> predicted_black(const std::vector<Spot> &cells) {
    // One flag per display pixel, line after line: (px, py) is at py * 640 + px.
    std::vector<bool> black(640 * 480, false);
    srand(SEED);
    // All 25 rounds of a triple finish before the next triple starts, and each round visits the
    // three cells in turn. The seed is set once, ahead of this loop, because the random numbers
    // run on from triple to triple, even when a second blockProc() call clears the later one.
    for (size_t t = 0; t + 2 < cells.size(); t += 3) {
        for (int round = 0; round < 25; ++round) {
            for (size_t k = t; k < t + 3; ++k) {
                int x = 0;
                int y = 0;
                getcords(cells[k].row, cells[k].col, x, y);
                for (int i = 0; i < 255; ++i) {
                    // The x offset takes the first number and the y offset the second. They stay
                    // in separate statements because C++ does not fix the order of two calls
                    // within one expression, and a swap would give another pattern.
                    int px = x + rand() % AREA_W;
                    int py = y + rand() % AREA_H;
                    black[py * 640 + px] = true;
                }
            }
        }
    }
    return black;
}

// Pixels where the display disagrees with the prediction.
int black_mismatches(const std::vector<bool> &black) {
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            bool is_black = getpixel(kdhwnd.surface, x, y) == 0;
            // Adds 1 for a pixel that is black on one side only, whichever side that is.
            wrong += is_black != black[y * 640 + x];
        }
    }
    return wrong;
}

std::string spots_text(const std::vector<Spot> &cells) {
    std::ostringstream out;
    for (const Spot &s : cells) {
        out << '(' << s.row << ',' << s.col << ") ";
    }
    return out.str();
}

// `cleared` runs on across all the calls, three cells to a triple, and names a cell twice when two
// triples share it.
struct PassCase {
    const char *name;
    Picture before;
    int calls;
    Picture after;
    std::vector<Spot> cleared; // in the order they dissolve
};

// A row goes before a column, one such triple per call, and blocks left hanging stay up in that
// call. A diagonal waits while a row is cleared; otherwise several diagonals go in one call,
// ordered by the column of their left cell, and hanging blocks fall afterwards. The upper of two
// stacked blocks is judged while the lower is still in place: the 1 stays on row 9 while the 2
// drops from row 10 to row 15.
const PassCase pass_cases[] = {
    {"four in a row: the left three go",
     {5, {"..4444.."}},
     1,
     {5, {".....4.."}},
     {{5, 2}, {5, 3}, {5, 4}}},
    {"six in a row, first call: columns 0 to 2",
     {16, {"111111.."}},
     1,
     {16, {"...111.."}},
     {{16, 0}, {16, 1}, {16, 2}}},
    {"six in a row, second call: the rest",
     {16, {"111111.."}},
     2,
     {16, {}},
     {{16, 0}, {16, 1}, {16, 2}, {16, 3}, {16, 4}, {16, 5}}},
    {"four in a column: the top three go",
     {13, {"2.......", "2.......", "2.......", "2......."}},
     1,
     {16, {"2......."}},
     {{13, 0}, {14, 0}, {15, 0}}},
    {"a row and a column sharing a cell: only the row goes",
     {14, {"333.....", "3.......", "3......."}},
     1,
     {14, {"........", "3.......", "3......."}},
     {{14, 0}, {14, 1}, {14, 2}}},
    {"of two rows, the upper one goes first",
     {15, {".....555", "666....."}},
     1,
     {15, {"........", "666....."}},
     {{15, 5}, {15, 6}, {15, 7}}},
    {"of two columns, the left one goes first",
     {10, {".....8..", ".....8..", ".....8..", "........", "7.......", "7.......", "7......."}},
     1,
     {10, {".....8..", ".....8..", ".....8..", "........", "........", "........", "........"}},
     {{14, 0}, {15, 0}, {16, 0}}},
    {"four on a diagonal: the left three go, the fourth block falls",
     {2, {".6......", "..6.....", "...6....", "....6..."}},
     1,
     {16, {"....6..."}},
     {{2, 1}, {3, 2}, {4, 3}}},
    {"two diagonals from one cell in one call, down-right first",
     {3, {"....9...", "...9....", "..9.....", "...9....", "....9..."}},
     1,
     {0, {}},
     {{5, 2}, {6, 3}, {7, 4}, {5, 2}, {4, 3}, {3, 4}}},
    {"diagonals go column by column, top to bottom in each",
     {5,
      {".3......", "..3.....", "...3....", "........", "........", "1.......", ".1......",
       "..1.....", "........", "..2.....", ".2......", "2......."}},
     1,
     {0, {}},
     {{10, 0}, {11, 1}, {12, 2}, {16, 0}, {15, 1}, {14, 2}, {5, 1}, {6, 2}, {7, 3}}},
    {"a diagonal waits while a row is cleared",
     {14, {"4.......", ".4......", "..4..555"}},
     1,
     {14, {"4.......", ".4......", "..4....."}},
     {{16, 5}, {16, 6}, {16, 7}}},
    {"a diagonal goes in the next call",
     {14, {"4.......", ".4......", "..4..555"}},
     2,
     {0, {}},
     {{16, 5}, {16, 6}, {16, 7}, {14, 0}, {15, 1}, {16, 2}}},
    {"a falling block drops onto the next block in one pass",
     {10, {"1.......", "........", "........", "........", "........", "2.......", "34343434"}},
     1,
     {14, {"1.......", "2.......", "34343434"}},
     {}},
    {"a block on a falling block waits for the next pass",
     {9,
      {"1.......", "2.......", "........", "........", "........", "........", "........",
       "3......."}},
     1,
     {9,
      {"1.......", "........", "........", "........", "........", "........", "2.......",
       "3......."}},
     {}},
    {"the waiting block falls in the following pass",
     {9,
      {"1.......", "2.......", "........", "........", "........", "........", "........",
       "3......."}},
     2,
     {14, {"1.......", "2.......", "3......."}},
     {}},
    {"two equal codes and a gap are no triple", {16, {"77.7...."}}, 1, {16, {"77.7...."}}, {}},
};

class BoardPass : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // The size of this picture is the area that dissolving a cell draws in, and its colour is
        // what gets written, so it must match the area predicted_black() uses.
        give_image(game.images[0], AREA_W, AREA_H, display_rgb(0, 0, 0));
    }
};

TEST_F(BoardPass, ClearsTriplesInOrderAndLetsBlocksFall) {
    for (const PassCase &t : pass_cases) {
        SCOPED_TRACE(t.name);
        // The piece covers rows 0 to 2 of column 3, and cell (3, 3) below it is empty in each
        // case, so it does not land during the calls.
        put(t.before);
        // The cases share one game, so the counts start afresh for each. With linenum at 10 from
        // the fixture, even the three triples of the largest case bring no speed step.
        game.matrix.score = 0;
        game.matrix.tabs = 0;
        game.matrix.tabcount = 0;
        game.matrix.speed = 20;
        whiten();
        seams::reset();
        // Seeded last, so that the first dissolve starts with the same number as
        // predicted_black().
        srand(SEED);
        for (int i = 0; i < t.calls; ++i) {
            game.blockProc();
        }
        // A shared cell counts once per triple: the two diagonals from (5, 2) list 6 cells, 5 of
        // them different, and make 2 triples, 12 points and 50 updates.
        int triples = static_cast<int>(t.cleared.size()) / 3;
        EXPECT_EQ(board_text(), board_text(t.after));
        EXPECT_EQ(game.matrix.score, 6 * triples);
        EXPECT_EQ(game.matrix.tabs, triples);
        EXPECT_EQ(game.matrix.tabcount, triples);
        EXPECT_EQ(game.matrix.speed, 20);
        EXPECT_EQ(seams::updates, 25 * triples);
        EXPECT_EQ(black_mismatches(predicted_black(t.cleared)), 0)
            << "expected dissolving order " << spots_text(t.cleared);
        // Matching never touches the falling piece.
        EXPECT_EQ(game.matrix.block.row, 0);
        EXPECT_EQ(game.matrix.block.col, 3);
        EXPECT_EQ(game.matrix.block.color.c0, 1);
        EXPECT_EQ(kdhwnd.screen, SCREEN_GAME);
    }
}

// The order check above must be able to fail: the same cells in another order
// leave another pattern.
TEST_F(BoardPass, DissolvingPatternTellsTheOrderApart) {
    put({16, {"111....."}});
    whiten();
    srand(SEED);
    game.blockProc();
    EXPECT_EQ(black_mismatches(predicted_black({{16, 0}, {16, 1}, {16, 2}})), 0);
    // With the first two cells swapped, the same random offsets land one cell width, 32 pixels,
    // further right or left.
    EXPECT_GT(black_mismatches(predicted_black({{16, 1}, {16, 0}, {16, 2}})), 1000);
}

TEST_F(BoardPass, SpeedStepsEveryLinenumTriples) {
    game.images[0].release(); // no drawing needed, only the counts
    // Indexed by n / 10: 20 holds up to the 9th triple, the 10th brings 16 and the 40th brings 4.
    // From 4 the speed goes up to 5 and stays there, so the 50th and 60th both give 5.
    const int speed_by_tens[] = {20, 16, 12, 8, 4, 5, 5};
    for (int n = 1; n <= 60; ++n) {
        // Only the row is put back. Speed, score and both counts carry on from one turn to the
        // next.
        put({16, {"111....."}});
        game.blockProc();
        // Stops at the first triple that fails to clear, since the counts after it would all be
        // off.
        ASSERT_EQ(board_text(), board_text({0, {}})) << "triple " << n;
        EXPECT_EQ(game.matrix.speed, speed_by_tens[n / 10]) << "after triple " << n;
        EXPECT_EQ(game.matrix.tabcount, n % 10) << "after triple " << n;
    }
    EXPECT_EQ(game.matrix.tabs, 60);
    EXPECT_EQ(game.matrix.score, 360);
}

TEST_F(BoardPass, SpeedStepWhenTabcountReachesLinenum) {
    struct Case {
        int tabcount, linenum, speed;
        int tabcount_after, speed_after;
    };
    // The triple is added to tabcount before the comparison with linenum: 12 becomes 13, which is
    // at least 5, so the count goes to 0, not to the remainder, and the speed drops by 4. 3
    // becomes 4, still below 5, and the speed stays. The last three cases cover the low end: 8 to
    // 4, 4 to 5, 5 to 5.
    const Case cases[] = {
        {12, 5, 20, 0, 16}, // linenum lowered below the running count
        {4, 5, 12, 0, 8},   // the count reaches linenum
        {3, 5, 20, 4, 20},  // not yet
        {9, 10, 8, 0, 4},   {9, 10, 4, 0, 5}, {9, 10, 5, 0, 5},
    };
    game.images[0].release();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tabcount " << c.tabcount << " linenum " << c.linenum
                                        << " speed " << c.speed);
        put({16, {".....222"}});
        game.matrix.tabcount = c.tabcount;
        game.matrix.speed = c.speed;
        // A global that newgame() is not relied on to set: GameTest::SetUp writes 10 again for the
        // next test.
        linenum = c.linenum;
        game.blockProc();
        EXPECT_EQ(game.matrix.tabcount, c.tabcount_after);
        EXPECT_EQ(game.matrix.speed, c.speed_after);
    }
}

struct LandCase {
    const char *name;
    Picture before;
    // `row` is that of the top cell, so a piece at row 14 covers rows 14 to 16, the last of the
    // board.
    int row, col; // the piece, colours 1, 2, 3
    Picture after;
    bool ends; // gameover runs
};

// Only the piece that lands while still on row 0 ends the game; one row lower, play goes on.
const LandCase land_cases[] = {
    {"bottom cell on the last row",
     {0, {}},
     14,
     5,
     {14, {".....1..", ".....2..", ".....3.."}},
     false},
    {"on a block",
     {10, {".7......"}},
     7,
     1,
     {7, {".1......", ".2......", ".3......", ".7......"}},
     false},
    {"beside blocks only, on the last row",
     {14, {"6.6.....", "6.6.....", "7.7....."}},
     14,
     1,
     {14, {"616.....", "626.....", "737....."}},
     false},
    {"completing triples: nothing is matched in the landing call",
     {15, {"...3....", "...3.888"}},
     12,
     3,
     {12, {"...1....", "...2....", "...3....", "...3....", "...3.888"}},
     false},
    {"top cell on row 1: the game goes on",
     {4, {"...9...."}},
     1,
     3,
     {1, {"...1....", "...2....", "...3....", "...9...."}},
     false},
    {"at rest at once after entering: the game ends, the piece is still written",
     {3, {"...9...."}},
     0,
     3,
     {0, {"...1....", "...2....", "...3....", "...9...."}},
     true},
};

TEST_F(BoardPass, LandingWritesThePieceAndBringsTheNextOne) {
    for (const LandCase &t : land_cases) {
        SCOPED_TRACE(t.name);
        put(t.before);
        game.matrix.block.row = t.row;
        game.matrix.block.col = t.col;
        // Three different colours show that the piece is written top to bottom; 4, 5, 6 must then
        // turn up in the new piece.
        game.matrix.block.color = {1, 2, 3};
        game.matrix.block.nextcolor = {4, 5, 6};
        game.matrix.score = 0;
        // A case that ends the game leaves SCREEN_SCORES behind.
        kdhwnd.screen = SCREEN_GAME;
        whiten();
        seams::reset();
        game.blockProc();
        EXPECT_EQ(board_text(), board_text(t.after));
        const Game::TileMatrix::GameBlock &p = game.matrix.block;
        EXPECT_EQ(p.row, 0);
        EXPECT_EQ(p.col, 3);
        EXPECT_EQ(p.color.c0, 4);
        EXPECT_EQ(p.color.c1, 5);
        EXPECT_EQ(p.color.c2, 6);
        // The new preview colours are not known in advance; the check is that none of them is 0,
        // the code of an empty cell.
        EXPECT_GE(p.nextcolor.c0, 1);
        EXPECT_GE(p.nextcolor.c1, 1);
        EXPECT_GE(p.nextcolor.c2, 1);
        EXPECT_EQ(game.matrix.score, 0);
        // Not set back inside the loop, so a triple cleared in an earlier case would show here
        // too.
        EXPECT_EQ(game.matrix.tabs, 0);
        EXPECT_TRUE(seams::delays.empty());
        EXPECT_EQ(seams::updates, 0);
        EXPECT_EQ(count_pixels(0, 0, 0, 640, 480), 0) << "nothing dissolves in a landing call";
        EXPECT_EQ(kdhwnd.screen, t.ends ? SCREEN_SCORES : SCREEN_GAME);
    }
}

TEST_F(BoardPass, TripleMadeByLandingGoesInTheNextCall) {
    put({15, {"...3....", "...3...."}});
    // The piece fills rows 12 to 14, and its bottom 3 joins the two below it into a column of
    // three on rows 14 to 16.
    game.matrix.block.row = 12;
    game.blockProc();
    EXPECT_EQ(game.matrix.tabs, 0);
    // The landing call has put the next piece on row 0, so this call finds nothing to land and
    // matches instead.
    game.blockProc();
    EXPECT_EQ(board_text(), board_text({12, {"...1....", "...2...."}}))
        << "the triple of 3s goes; nothing falls in a call that clears a column";
    EXPECT_EQ(game.matrix.tabs, 1);
    EXPECT_EQ(game.matrix.score, 6);
}

} // namespace
