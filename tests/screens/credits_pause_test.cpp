// The credits screen's lines and the pause line.
#include "tests/screens/screen_fixture.h"
#include "scores/scores.h"
#include "screens/screens.h"

using CreditsTest = ScreenTest;

TEST_F(CreditsTest, ThreeLinesOnThePanelAndNothingElse) {
    struct Line {
        int x, y;
        std::string text;
    };
    const Line lines[] = {
        {40, 100, "Zelvo, made with SDL, SDL_image and SFont"},
        {40, 120, "Code and art by the Zelvo team"},
        {40, 140, "Click or Press Escape to Return"},
    };
    pstart.menubg.surface = solid(640, 480, 0, 0, 160);
    render(SCREEN_CREDITS);
    int white_inside = 0, white_total = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (!white_at(x, y)) {
                continue;
            }
            ++white_total;
            for (const Line &line : lines) {
                white_inside += y >= line.y && y < line.y + 8;
            }
        }
    }
    for (const Line &line : lines) {
        EXPECT_EQ(read_text(line.x, line.y, line.text.size() + 1), line.text + " ");
    }
    EXPECT_GT(white_total, 0);
    EXPECT_EQ(white_inside, white_total) << "text drawn outside the three lines";
}

using PauseTest = ScreenTest;

TEST_F(PauseTest, PauseLineAtTheTopLeft) {
    const std::string line = "Game Paused press P To Continue.";
    pause_draw();
    EXPECT_EQ(read_text(20, 20, line.size() + 1), line + " ");
}
