// The game keys: moves allowed and refused on small boards, rotations, pause and Escape.
#include "tests/game/game_fixture.h"

#include <cstring>

namespace {

// Feeds key codes to game_key and compares the piece, the board, the pause flag and the open
// screen with what each case expects. The cases of a test share one game object, so each writes
// the piece and the flags it depends on before it presses anything. Moves and rotations run once
// unpaused and once paused, because they must act on the piece either way and differ only in what
// they leave in moved_while_paused. The Escape test goes on to newgame, which has to clear both
// flags.
constexpr int DOWN = SDLK_DOWN;
constexpr int RIGHT = SDLK_RIGHT;
constexpr int LEFT = SDLK_LEFT;

struct MoveCase {
    const char *name;
    // The number is the board row of the first text line; a dot is an empty cell and a digit is a
    // colour code.
    Picture board;
    // The row is that of the piece's top cell: a piece at row 5 covers rows 5, 6 and 7, so "below
    // the bottom" starts at row 8.
    int row, col;          // the piece before
    std::vector<int> keys; // pressed one after another
    int row_after, col_after;
};

// For a piece at row 5, a block in the target column refuses a sideways move at rows 5, 6 and 8,
// but not at 7 or 9. Down looks two rows below the bottom cell: with a block at row 12 the piece
// stops at row 8, covering 8 to 10, and row 11 stays empty. On an empty board it stops at row 12,
// so the sideways case at row 14 starts lower than the down key can bring a piece.
const MoveCase move_cases[] = {
    {"right on an empty board", {0, {}}, 5, 3, {RIGHT}, 5, 4},
    {"left on an empty board", {0, {}}, 5, 3, {LEFT}, 5, 2},
    {"right stops at column 7", {0, {}}, 5, 5, {RIGHT, RIGHT, RIGHT}, 5, 7},
    {"left stops at column 0", {0, {}}, 5, 2, {LEFT, LEFT, LEFT}, 5, 0},
    {"right refused: block beside the top", {5, {"....1..."}}, 5, 3, {RIGHT}, 5, 3},
    {"right refused: block beside the middle", {6, {"....1..."}}, 5, 3, {RIGHT}, 5, 3},
    {"right allowed: block beside the bottom only", {7, {"....1..."}}, 5, 3, {RIGHT}, 5, 4},
    {"right refused: it would rest on a block below the bottom",
     {8, {"....1..."}},
     5,
     3,
     {RIGHT},
     5,
     3},
    {"right allowed: block two rows below the bottom", {9, {"....1..."}}, 5, 3, {RIGHT}, 5, 4},
    {"left refused: block beside the top", {5, {"..1....."}}, 5, 3, {LEFT}, 5, 3},
    {"left refused: block beside the middle", {6, {"..1....."}}, 5, 3, {LEFT}, 5, 3},
    {"left allowed: block beside the bottom only", {7, {"..1....."}}, 5, 3, {LEFT}, 5, 2},
    {"left refused: it would rest on a block below the bottom",
     {8, {"..1....."}},
     5,
     3,
     {LEFT},
     5,
     3},
    {"sideways on the last rows: below the field reads empty",
     {0, {}},
     14,
     3,
     {LEFT, RIGHT, RIGHT},
     14,
     4},
    {"down on an empty board", {0, {}}, 5, 3, {DOWN}, 6, 3},
    {"down from row 11 once, then not onto row 15", {0, {}}, 11, 3, {DOWN, DOWN, DOWN}, 12, 3},
    {"down refused: block two rows below the bottom", {9, {"...1...."}}, 5, 3, {DOWN}, 5, 3},
    {"down refused: block right below the bottom", {8, {"...1...."}}, 5, 3, {DOWN}, 5, 3},
    {"down stops one row short of a block",
     {12, {"...1...."}},
     5,
     3,
     {DOWN, DOWN, DOWN, DOWN},
     8,
     3},
    {"down ignores other columns", {8, {"..1.1..."}}, 5, 3, {DOWN}, 6, 3},
    {"up, return and other keys do nothing",
     {0, {}},
     5,
     3,
     {SDLK_UP, SDLK_RETURN, 'x', ' ', 0},
     5,
     3},
};

using GameKeys = GameTest;

TEST_F(GameKeys, MovesAreAllowedOrRefusedByTheCellsAroundThePiece) {
    for (bool paused : {false, true}) {
        for (const MoveCase &t : move_cases) {
            SCOPED_TRACE(testing::Message() << t.name << (paused ? " (paused)" : ""));
            put(t.board);
            game.paused = paused;
            // The flag stays set once a move has happened, even if a later key is refused, as in
            // the three presses from column 5 to column 7. It must be cleared here or one case
            // would leak into the next.
            game.moved_while_paused = false;
            game.matrix.block.row = t.row;
            game.matrix.block.col = t.col;
            for (int key : t.keys) {
                game_key(key);
            }
            EXPECT_EQ(game.matrix.block.row, t.row_after);
            EXPECT_EQ(game.matrix.block.col, t.col_after);
            EXPECT_EQ(board_text(), board_text(t.board)) << "keys never touch the board";
            EXPECT_EQ(game.paused, paused);
            EXPECT_EQ(kdhwnd.screen, SCREEN_GAME);
            // Only a move that happened counts, and only while paused.
            bool moved = t.row_after != t.row || t.col_after != t.col;
            // The expected flag is worked out from the start and end cells alone. Keys that move
            // the piece and bring it back would count as no move, so a case in the table has to
            // end away from its start if anything moved.
            EXPECT_EQ(game.moved_while_paused, paused && moved);
        }
    }
}

// 's' moves the colours up and wraps the top one to the bottom, so 3, 3, 7 becomes 3, 7, 3; 'a'
// does the reverse and gives 7, 3, 3. Capitals act the same, and "sa" cancels out.
TEST_F(GameKeys, RotationsMoveTheColoursUpOrDown) {
    struct Case {
        const char *keys;
        int c0, c1, c2;
    };
    // The piece starts as 3, 3, 7.
    const Case cases[] = {
        {"s", 3, 7, 3}, {"S", 3, 7, 3}, {"ss", 7, 3, 3}, {"sss", 3, 3, 7},
        {"a", 7, 3, 3}, {"A", 7, 3, 3}, {"aa", 3, 7, 3}, {"sa", 3, 3, 7},
    };
    for (bool paused : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.keys << (paused ? " (paused)" : ""));
            game.paused = paused;
            game.moved_while_paused = false;
            game.matrix.block.color = {3, 3, 7};
            for (const char *k = c.keys; *k != '\0'; ++k) {
                game_key(*k);
            }
            // Three turns bring the colours back, but each one turned the piece.
            EXPECT_EQ(game.moved_while_paused, paused);
            EXPECT_EQ(game.matrix.block.color.c0, c.c0);
            EXPECT_EQ(game.matrix.block.color.c1, c.c1);
            EXPECT_EQ(game.matrix.block.color.c2, c.c2);
        }
    }
    // Three different codes pin down where each one goes. With 3, 3, 7, merely swapping the lower
    // two would look the same as one 's'.
    game.matrix.block.color = {1, 2, 3};
    game_key('s');
    EXPECT_EQ(game.matrix.block.color.c0, 2);
    EXPECT_EQ(game.matrix.block.color.c1, 3);
    EXPECT_EQ(game.matrix.block.color.c2, 1);
}

TEST_F(GameKeys, PTogglesThePause) {
    for (int key : {'p', 'P'}) {
        // Starting from a known state keeps the check of 'P' independent of how the presses of 'p'
        // ended.
        game.paused = false;
        game_key(key);
        EXPECT_TRUE(game.paused) << "key " << key;
        game_key(key);
        EXPECT_FALSE(game.paused) << "key " << key;
    }
}

TEST_F(GameKeys, EscapeGoesToTheMenuAndLeavesTheGameAsItIs) {
    put({15, {"12......", "34......"}});
    game.matrix.block.row = 6;
    game.matrix.block.col = 2;
    game.matrix.score = 42;
    game.matrix.tabs = 7;
    game.paused = true;
    game.moved_while_paused = false;
    // Copied after the last setup write, so one comparison covers the cells, the piece, the score
    // and the tabs together.
    Game::TileMatrix before = game.matrix;
    game_key(SDLK_ESCAPE);
    EXPECT_EQ(kdhwnd.screen, SCREEN_MENU);
    EXPECT_TRUE(game.paused) << "the next new game clears it";
    EXPECT_FALSE(game.moved_while_paused) << "Escape moves nothing";
    EXPECT_EQ(memcmp(&before, &game.matrix, sizeof before), 0) << "the game is not touched";
    // Escape left this flag false, so it is set by hand; otherwise the check after newgame would
    // pass even if newgame ignored it.
    game.moved_while_paused = true;
    game.newgame();
    EXPECT_FALSE(game.paused);
    EXPECT_FALSE(game.moved_while_paused) << "a new game starts unjudged";
}

} // namespace
