// The game model: the board store, colour rolls, cell positions and the new-game reset.
#include "tests/game/game_fixture.h"

#include <cstdlib>

namespace {

using Color = Game::TileMatrix::GameBlock::Color;

TEST(Cords, CellsMapToScreenPositionsAndOthersToMinusOne) {
    struct Case {
        int row, col, x, y;
    };
    // Columns are 32 pixels apart and rows 16, starting from 185, 95: row 3, column 2 gives 185 +
    // 64 = 249 and 95 + 48 = 143. One index out of range is enough to turn both results into -1.
    const Case cases[] = {
        {0, 0, 185, 95}, {16, 7, 409, 351}, {3, 2, 249, 143}, {17, 0, -1, -1},
        {0, 8, -1, -1},  {-1, 0, -1, -1},   {0, -1, -1, -1},  {18, 9, -1, -1},
    };
    for (const Case &c : cases) {
        // A start value that no case expects shows up an output that getcords left unwritten.
        int x = 12345;
        int y = 12345;
        getcords(c.row, c.col, x, y);
        EXPECT_EQ(x, c.x) << "row " << c.row << " col " << c.col;
        EXPECT_EQ(y, c.y) << "row " << c.row << " col " << c.col;
    }
}

// The field is filled with 9 first, so a read past an edge that landed in a neighbouring row would
// return 9 instead of 0. The scan also goes beyond the store's own size, and only the BOARD limits
// decide what counts as inside.
TEST(Board, ReadsOutsideTheFieldGiveZero) {
    Game::TileMatrix m;
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            m.set(r, c, 9);
        }
    }
    for (int r = -3; r < STORE_ROWS + 3; ++r) {
        for (int c = -3; c < STORE_COLS + 3; ++c) {
            bool inside = r >= 0 && r < BOARD_ROWS && c >= 0 && c < BOARD_COLS;
            EXPECT_EQ(m.cell(r, c), inside ? 9 : 0) << "row " << r << " col " << c;
        }
    }
}

// All cells are written before any is read, so a write that spills into another cell is caught.
// With 8 columns and 9 codes, row 0, column 1 holds 2 while row 1, column 0 holds 9, which exposes
// swapped indices.
TEST(Board, EachCellHoldsItsOwnCode) {
    Game::TileMatrix m;
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            m.set(r, c, 1 + (r * BOARD_COLS + c) % 9);
        }
    }
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            EXPECT_EQ(m.cell(r, c), 1 + (r * BOARD_COLS + c) % 9) << "row " << r << " col " << c;
        }
    }
}

TEST(Randcolor, CodesOneToNineYellowTwiceAsOftenNeverThreeEqual) {
    // A fixed seed makes the counts below repeatable from run to run.
    srand(20240601);
    const int rolls = 30000;
    int counts[COLOR_COUNT + 1] = {};
    int two_equal = 0;
    for (int i = 0; i < rolls; ++i) {
        Color c;
        c.randcolor();
        for (int code : {c.c0, c.c1, c.c2}) {
            // The range checks must come before the increment, because the code is used directly
            // as an index into counts.
            ASSERT_GE(code, 1);
            ASSERT_LE(code, 9);
            ++counts[code];
        }
        ASSERT_FALSE(c.c0 == c.c1 && c.c1 == c.c2) << "three equal codes " << c.c0;
        two_equal += c.c0 == c.c1 || c.c1 == c.c2 || c.c0 == c.c2;
    }
    // 90000 codes: 18000 expected for code 1, 9000 for each other code.
    for (int code = 2; code <= 9; ++code) {
        EXPECT_GT(counts[code], 8000) << "code " << code;
        EXPECT_LT(counts[code], 10000) << "code " << code;
        // An even draw over nine codes would give a ratio near 1, and a double share for code 1
        // gives about 2.
        double ratio = static_cast<double>(counts[1]) / counts[code];
        EXPECT_GT(ratio, 1.75) << "code 1 against code " << code;
        EXPECT_LT(ratio, 2.25) << "code 1 against code " << code;
    }
    // Independent draws with these weights give a pair in nearly a third of the rolls, far above
    // this limit; a roll that refused pairs would give 0.
    EXPECT_GT(two_equal, rolls / 10) << "two equal codes are allowed and common";
}

TEST(GameObject, StartsWithTwoRolledPiecesAndAnEmptyField) {
    srand(77);
    Game g;
    // Seeding again replays the numbers the constructor used. The match holds only if it rolls the
    // current piece first, then the preview, and takes no other random number before or between
    // them.
    srand(77);
    Color first;
    Color second;
    first.randcolor();
    second.randcolor();
    EXPECT_EQ(g.matrix.block.color.c0, first.c0);
    EXPECT_EQ(g.matrix.block.color.c1, first.c1);
    EXPECT_EQ(g.matrix.block.color.c2, first.c2);
    EXPECT_EQ(g.matrix.block.nextcolor.c0, second.c0);
    EXPECT_EQ(g.matrix.block.nextcolor.c1, second.c1);
    EXPECT_EQ(g.matrix.block.nextcolor.c2, second.c2);
    EXPECT_EQ(g.matrix.score, 0);
    EXPECT_EQ(g.matrix.tabs, 0);
    EXPECT_EQ(g.matrix.speed, 20);
    EXPECT_EQ(g.matrix.tabcount, 0);
    EXPECT_FALSE(g.paused);
    // Reads the raw store rather than cell(), which returns 0 outside the field and would hide a
    // leftover value there.
    for (int i = 0; i < STORE_ROWS * STORE_COLS; ++i) {
        EXPECT_EQ(g.matrix.board[i], 0) << "store element " << i;
    }
    for (const KdImage &image : g.images) {
        EXPECT_EQ(image.surface, nullptr);
    }
}

using NewGame = GameTest;

// Each value is first set to something a new game does not start with, so a reset that is skipped
// shows up. tabcount is the exception to the reset and must still be 7 afterwards.
TEST_F(NewGame, ResetsTheGameButNotTheCountTowardTheNextSpeedStep) {
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            game.matrix.set(r, c, 1 + (r + c) % 9);
        }
    }
    game.paused = true;
    game.matrix.score = 96;
    game.matrix.tabs = 17;
    game.matrix.tabcount = 7;
    game.matrix.speed = 16;
    game.matrix.block.row = 9;
    game.matrix.block.col = 6;
    game.matrix.block.nextcolor = {8, 8, 2};
    // Rolls the expected preview in advance, then rewinds the generator, so the preview must be
    // the first roll newgame makes.
    srand(31);
    Color fresh;
    fresh.randcolor();
    srand(31);
    game.newgame();
    EXPECT_FALSE(game.paused);
    for (int i = 0; i < STORE_ROWS * STORE_COLS; ++i) {
        EXPECT_EQ(game.matrix.board[i], 0) << "store element " << i;
    }
    EXPECT_EQ(game.matrix.score, 0);
    EXPECT_EQ(game.matrix.tabs, 0);
    EXPECT_EQ(game.matrix.speed, 20);
    EXPECT_EQ(game.matrix.tabcount, 7);
    EXPECT_EQ(game.matrix.block.row, 0);
    EXPECT_EQ(game.matrix.block.col, 3);
    EXPECT_EQ(game.matrix.block.color.c0, 8) << "the preview becomes the piece";
    EXPECT_EQ(game.matrix.block.color.c1, 8);
    EXPECT_EQ(game.matrix.block.color.c2, 2);
    const Color &next = game.matrix.block.nextcolor;
    EXPECT_EQ(next.c0, fresh.c0) << "a freshly rolled preview";
    EXPECT_EQ(next.c1, fresh.c1);
    EXPECT_EQ(next.c2, fresh.c2);

    // Seven triples carried over: with linenum 10 the third triple of the new
    // game makes the first speed step.
    for (int n = 1; n <= 3; ++n) {
        // The triple is put back on the bottom row before each call, so the count goes from 7 to
        // 8, 9 and 10, and the speed value drops from 20 to 16 only at the third.
        put({16, {"555....."}});
        game.blockProc();
        EXPECT_EQ(game.matrix.speed, n < 3 ? 20 : 16) << "after triple " << n;
    }
}

} // namespace
