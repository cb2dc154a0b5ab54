// The credits screen's lines and the pause line.
#include "tests/screens/screen_fixture.h"
#include "scores/scores.h"
#include "screens/screens.h"

using CreditsTest = ScreenTest;

TEST_F(CreditsTest, ThreeLinesOnThePanelAndNothingElse) {
    const std::vector<TextLine> lines = {
        {40, 100, "Zelvo, made with SDL, SDL_image and SFont"},
        {40, 120, "Code and art by the Zelvo team"},
        {40, 140, "Click or Press Escape to Return"},
    };
    // The blue backdrop has no white in it, so the count of white pixels below can only pick up
    // text.
    pstart.menubg.surface = solid(640, 480, 0, 0, 160);
    render(SCREEN_CREDITS);
    for (const TextLine &line : lines) {
        EXPECT_TRUE(shows(line));
    }
    // Finding the three lines is half the check. This one fails on a stray or repeated line
    // elsewhere.
    EXPECT_EQ(white_outside(lines), 0) << "text drawn outside the three lines";
}

using PauseTest = ScreenTest;

TEST_F(PauseTest, PauseLineAtTheTopLeft) {
    pause_draw();
    EXPECT_TRUE(shows({20, 20, "Game Paused press P To Continue."}));
}
