// The game frame: what it draws, the timed fall counted in frames, and pause.
#include "tests/game/game_fixture.h"

namespace {

// Together the tests fix the order within a running frame: the picture is drawn, the piece may
// fall, then the board pass matches or lands. A paused frame only draws.
class GameFrame : public GameTest {
protected:
    // The fall count is state of the game that nothing resets, so each test
    // starts it at 0 on an empty board with the piece at row 0.
    void synchronise() {
        put({0, {}});
        game.matrix.block.row = 0;
        game.wait = 0;
        // This also empties the list of delays and stops a fake clock, so fake_clock() has to come
        // after synchronise().
        seams::reset();
    }

    // Runs unpaused frames until the piece falls; returns how many it took.
    static int frames_to_fall(int limit = 60) {
        int row = game.matrix.block.row;
        // The limit ends the loop when the piece never falls. The longest fall expected here takes
        // 21 frames, and -1 equals no expected count.
        for (int n = 1; n <= limit; ++n) {
            game_frame();
            if (game.matrix.block.row != row) {
                return n;
            }
        }
        return -1;
    }
};

TEST_F(GameFrame, ThePieceFallsOnceInSpeedPlusOneFrames) {
    for (int speed : {20, 16, 8, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        game.matrix.speed = 20;
        synchronise();
        game.matrix.speed = speed;
        for (int fall = 1; fall <= 3; ++fall) {
            // `speed` frames pass without a fall and the next one brings it: at speed 4 the piece
            // falls in the 5th, 10th and 15th frames.
            EXPECT_EQ(frames_to_fall(), speed + 1) << "fall " << fall;
            EXPECT_EQ(game.matrix.block.row, fall);
        }
        // One 30 ms wait per running frame, 3 x 5 = 15 of them at speed 4. The list holds this
        // speed's frames only, because synchronise() emptied it.
        EXPECT_EQ(seams::delays, std::vector<Uint32>(3 * (speed + 1), 30));
    }
}

TEST_F(GameFrame, APauseKeepsTheCount) {
    synchronise();
    for (int i = 0; i < 10; ++i) {
        game_frame();
    }
    game_key('p');
    put({16, {"111....."}});
    game.matrix.block.row = 14; // at rest on the last row
    // More than the 21 frames of a whole fall, so a count that ran on during the pause would show
    // afterwards.
    for (int i = 0; i < 50; ++i) {
        game_frame();
    }
    EXPECT_EQ(seams::delays.size(), 10u) << "paused frames do not wait";
    EXPECT_EQ(board_text(), board_text({16, {"111....."}})) << "no board pass while paused";
    EXPECT_EQ(game.matrix.block.row, 14) << "no landing while paused";
    // Undone before play resumes, or the first running frame would land the piece and spoil the
    // count.
    put({0, {}});
    game.matrix.block.row = 0;
    game_key('p');
    EXPECT_FALSE(game.paused);
    EXPECT_EQ(frames_to_fall(), 11) << "ten frames were counted before the pause";
}

TEST_F(GameFrame, ASpeedStepBelowTheCountFallsInTheNextFrame) {
    synchronise();
    for (int i = 0; i < 17; ++i) {
        game_frame();
    }
    // The 18th frame clears the tenth triple: speed 20 becomes 16 while the
    // count stands at 18.
    put({16, {"111....."}});
    // One short of the fixture's linenum of 10, so a single triple brings the speed step.
    game.matrix.tabcount = 9;
    game_frame();
    ASSERT_EQ(game.matrix.speed, 16);
    // The fall is checked before the board pass, so the lower speed first matters in the next
    // frame.
    ASSERT_EQ(game.matrix.block.row, 0);
    EXPECT_EQ(frames_to_fall(), 1);
    EXPECT_EQ(frames_to_fall(), 17) << "the count starts again at 0";
}

TEST_F(GameFrame, APieceLandsInTheFrameOfItsSecondFall) {
    synchronise();
    game.matrix.block.row = 12;
    game.matrix.block.col = 3;
    game.matrix.block.color = {1, 2, 3};
    game.matrix.block.nextcolor = {4, 5, 6};
    EXPECT_EQ(frames_to_fall(), 21);
    EXPECT_EQ(game.matrix.block.row, 13);
    // On row 13 the bottom cell is at row 15, one above the last, so there is nothing to land yet.
    EXPECT_EQ(board_text(), board_text({0, {}}));
    for (int i = 0; i < 20; ++i) {
        game_frame();
    }
    EXPECT_EQ(game.matrix.block.row, 13);
    // The 21st frame since the last fall moves the piece to row 14, and the board pass of that
    // same frame lands it, so the tests never see it resting there.
    game_frame();
    EXPECT_EQ(board_text(), board_text({14, {"...1....", "...2....", "...3...."}}));
    EXPECT_EQ(game.matrix.block.row, 0);
    EXPECT_EQ(game.matrix.block.col, 3);
    EXPECT_EQ(game.matrix.block.color.c0, 4);
    EXPECT_EQ(game.matrix.block.color.c1, 5);
    EXPECT_EQ(game.matrix.block.color.c2, 6);
}

// The game seen through the frame loop and the real render, on a fake clock:
// the loop's shortest frame adds nothing to a running game's own waits.
class GameInTheLoop : public GameFrame {
protected:
    void SetUp() override {
        GameFrame::SetUp();
        saved_render = kdhwnd.render;
        kdhwnd.render = render;
        SDL_Event drain;
        // Events still queued from before could otherwise reach the first kdframe() of the test.
        while (SDL_PollEvent(&drain)) {
        }
    }
    void TearDown() override {
        // kdhwnd outlives the test, so it gets back the render function it had.
        kdhwnd.render = saved_render;
        GameFrame::TearDown();
    }

    // Starts the fake clock; synchronise() puts the real one back.
    static void fake_clock() {
        seams::fake_ticks = true;
        seams::ticks = 10000;
    }

    void (*saved_render)(int) = nullptr;
};

TEST_F(GameInTheLoop, TheFallStillComesInThe21stFrameWithOnlyTheGamesWaits) {
    synchronise();
    fake_clock();
    for (int frame = 1; frame <= 20; ++frame) {
        kdframe();
        ASSERT_EQ(game.matrix.block.row, 0) << "frame " << frame;
    }
    kdframe();
    EXPECT_EQ(game.matrix.block.row, 1);
    EXPECT_EQ(seams::delays, std::vector<Uint32>(21, 30));
    // Waits move the fake clock on, so 10630 means that 21 x 30 ms is all the time spent. A frame
    // of 30 ms is already longer than the loop's shortest, 16 ms.
    EXPECT_EQ(seams::ticks, 10000u + 21 * 30);
}

TEST_F(GameInTheLoop, APausedGameWaitsOnlyTheShortestFrameAndSkipsItsOwnStep) {
    synchronise();
    fake_clock();
    game.paused = true;
    for (int frame = 0; frame < 30; ++frame) {
        kdframe();
    }
    // Without the game's own 30 ms, the loop itself makes up the 16 ms of each frame.
    EXPECT_EQ(seams::delays, std::vector<Uint32>(30, 16));
    EXPECT_EQ(game.matrix.block.row, 0);
    game.paused = false;
    EXPECT_EQ(frames_to_fall(), 21) << "paused frames are not counted";
}

TEST_F(GameInTheLoop, AClearingFrameKeepsTheEffectsWaits) {
    fake_clock();
    put({14, {"..8.....", "...8....", "....8..."}});
    kdframe();
    ASSERT_EQ(game.matrix.tabs, 1);
    // The frame's own wait comes first, then 5 ms for each of 3 cells in 25 rounds. That makes 405
    // ms, so the loop has nothing to add.
    std::vector<Uint32> expected(1, 30);
    expected.insert(expected.end(), 75, 5);
    EXPECT_EQ(seams::delays, expected);
}

class GameFrameDrawing : public GameFrame {
protected:
    void SetUp() override {
        GameFrame::SetUp();
        draw_blocks();
        give_image(game.background, 640, 480, grey());
        // The frame loop clears the display before every frame.
        SDL_FillRect(kdhwnd.surface, nullptr, 0);
    }

    // No block has this colour: block_rgb() gives reds of 30, 50, 70 and so on, never 60.
    static Uint32 grey() { return display_rgb(60, 60, 60); }

    // Whether the whole cell-sized area at (x, y) shows `color`.
    static void expect_block(int x, int y, Uint32 color, const char *what) {
        // All 32 x 16 = 512 pixels must match, so a block one pixel out of place fails.
        EXPECT_EQ(count_pixels(color, x, y, x + CELL_W, y + CELL_H), CELL_W * CELL_H) << what;
    }
};

TEST_F(GameFrameDrawing, DrawsBackgroundBoardPreviewAndPiece) {
    put({15, {"1......9", "23......"}});
    game.matrix.block.row = 4;
    game.matrix.block.col = 6;
    game.matrix.block.color = {7, 8, 7};
    game.matrix.block.nextcolor = {1, 5, 6};
    // Paused, so the frame draws the board and piece just set up without moving them.
    game.paused = true;
    game_frame();
    // Cell (0, 0) is at (185, 95) and cells are 32 x 16, so cell (15, 7) is at x 185 + 7 * 32 =
    // 409 and y 95 + 15 * 16 = 335.
    expect_block(185, 335, block_rgb(1), "cell 15,0");
    expect_block(409, 335, block_rgb(9), "cell 15,7");
    expect_block(185, 351, block_rgb(2), "cell 16,0");
    expect_block(217, 351, block_rgb(3), "cell 16,1");
    expect_block(249, 351, grey(), "empty cell 16,2 shows the background");
    expect_block(377, 159, block_rgb(7), "piece top at 4,6");
    expect_block(377, 175, block_rgb(8), "piece middle");
    expect_block(377, 191, block_rgb(7), "piece bottom");
    expect_block(377, 207, grey(), "below the piece");
    expect_block(510, 200, block_rgb(1), "preview top");
    expect_block(510, 216, block_rgb(5), "preview middle");
    expect_block(510, 232, block_rgb(6), "preview bottom");
    expect_block(0, 0, grey(), "background corner");
    expect_block(600, 460, grey(), "background corner");
}

TEST_F(GameFrameDrawing, ScoreLineReadsScoreThenTabs) {
    struct Case {
        int score, tabs;
        bool paused;
        const char *score_text, *tabs_text;
    };
    const Case cases[] = {
        {0, 0, false, "Score: 0", "Tabs: 0"},
        {96, 16, true, "Score: 96", "Tabs: 16"},
        {123456, 20576, false, "Score: 123456", "Tabs: 20576"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.score_text);
        game.matrix.score = c.score;
        game.matrix.tabs = c.tabs;
        game.paused = c.paused;
        SDL_FillRect(kdhwnd.surface, nullptr, 0);
        game_frame();
        std::vector<TextLine> lines = {{200, 60, c.score_text}, {310, 60, c.tabs_text}};
        if (c.paused) {
            lines.push_back({20, 20, "Game Paused press P To Continue."});
        }
        for (const TextLine &line : lines) {
            EXPECT_TRUE(shows(line));
        }
        // This also catches a pause line drawn in a running game, since that text is listed only
        // when `paused` is set.
        EXPECT_EQ(white_outside(lines), 0) << "text drawn outside the expected lines";
    }
}

TEST_F(GameFrameDrawing, DrawsBeforeThePieceFalls) {
    synchronise();
    game.matrix.block.color = {4, 5, 6};
    // At speed 20 the 21st frame is the one with the fall. Clearing the display before each frame
    // leaves only that last drawing to look at.
    for (int i = 0; i < 21; ++i) {
        SDL_FillRect(kdhwnd.surface, nullptr, 0);
        game_frame();
    }
    ASSERT_EQ(game.matrix.block.row, 1);
    expect_block(281, 95, block_rgb(4), "the piece is drawn where it was before the fall");
    expect_block(281, 127, block_rgb(6), "its bottom block");
    // y 143 is row 3, which the piece covers only once it is on row 1.
    expect_block(281, 143, grey(), "not yet one row lower");
}

TEST_F(GameFrameDrawing, WithoutPicturesNothingIsDrawnAndNothingBreaks) {
    for (KdImage &image : game.images) {
        image.release();
    }
    game.background.release();
    put({16, {"12345678"}});
    game.paused = true;
    game_frame();
    // Only text is drawn: the pause line at y 20 and the score line at y 60.
    int black = count_pixels(0, 0, 0, 640, 20) + count_pixels(0, 0, 28, 640, 60) +
                count_pixels(0, 0, 68, 640, 480);
    // The text lines are 8 pixels high, so y 20 to 27 and y 60 to 67 are left out, and the other
    // 480 - 16 = 464 lines must still be black.
    EXPECT_EQ(black, 640 * (20 + 32 + 412));
    EXPECT_LT(count_pixels(0, 0, 60, 640, 68), 640 * 8) << "the score line is written";
}

TEST_F(GameFrameDrawing, APausedFrameDrawsAllAndNeitherWaitsNorMovesAnything) {
    // A running frame would change this set-up: the three 3s are a triple, and the piece rests on
    // the last row, ready to land.
    put({16, {"333....."}});
    game.matrix.block.row = 14;
    game.matrix.block.col = 5;
    game.paused = true;
    game_frame();
    EXPECT_TRUE(seams::delays.empty());
    EXPECT_EQ(board_text(), board_text({16, {"333....."}}));
    EXPECT_EQ(game.matrix.block.row, 14);
    expect_block(185, 351, block_rgb(3), "the board stays visible");
    expect_block(345, 319, block_rgb(1), "the piece stays visible");
}

} // namespace
