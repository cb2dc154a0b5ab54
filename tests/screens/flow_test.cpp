// Screen flow: what render draws for each screen id, and every transition
// driven through SDL's event queue and one turn of the frame loop.
#include "tests/screens/screen_fixture.h"
#include "scores/scores.h"
#include "screens/screens.h"
#include "tests/support/seams.h"

#include <vector>

namespace {

// One queued input.
struct Input {
    enum Kind { KEY, CLICK, MOTION } kind;
    int a, b, c; // key symbol; or button, x, y; or x, y
};

Input key(int sym) {
    return {Input::KEY, sym, 0, 0};
}
Input click(int button, int x, int y) {
    return {Input::CLICK, button, x, y};
}
Input motion(int x, int y) {
    return {Input::MOTION, x, y, 0};
}

void queue(const std::vector<Input> &inputs) {
    for (const Input &input : inputs) {
        switch (input.kind) {
        case Input::KEY:
            push_key(input.a);
            break;
        case Input::CLICK:
            push_click(input.a, input.b, input.c);
            break;
        case Input::MOTION:
            push_motion(input.a, input.b);
            break;
        }
    }
}

struct Transition {
    const char *name;
    int from;
    int menuindex;
    std::vector<Input> inputs; // one batch
    int to;
    int menuindex_after;
    int active;      // the loop flag after the batch
    const char *out; // standard output of the batch
};

const Transition transitions[] = {
    {"intro: Return", 1, 0, {key(13)}, 2, 0, 1, ""},
    {"intro: left button", 1, 0, {click(1, 5, 5)}, 2, 0, 1, ""},
    {"intro: wheel step", 1, 0, {click(4, 600, 400)}, 2, 0, 1, ""},
    {"intro: Escape", 1, 0, {key(27)}, 1, 0, 1, ""},
    {"intro: pointer over an item", 1, 2, {motion(300, 200)}, 1, 2, 1, ""},
    {"menu: Return on new game", 2, 0, {key(13)}, 5, 0, 1, ""},
    {"menu: Return on options", 2, 1, {key(13)}, 3, 1, 1, ""},
    {"menu: Return on credits", 2, 2, {key(13)}, 4, 2, 1, ""},
    {"menu: Return on quit", 2, 3, {key(13)}, 2, 3, 0, "Goodbye..\n"},
    {"menu: right click far from options", 2, 1, {click(3, 10, 10)}, 3, 1, 1, ""},
    {"menu: wheel step on credits", 2, 2, {click(5, 600, 470)}, 4, 2, 1, ""},
    {"menu: pointer on quit, then Return",
     2,
     0,
     {motion(300, 400), key(13)},
     2,
     3,
     0,
     "Goodbye..\n"},
    {"menu: Escape", 2, 1, {key(27)}, 2, 1, 1, ""},
    {"options: Escape", 3, 0, {key(27)}, 2, 0, 1, ""},
    {"options: click", 3, 0, {click(1, 300, 200)}, 3, 0, 1, ""},
    {"options: pointer over an item", 3, 2, {motion(300, 200)}, 3, 2, 1, ""},
    {"credits: Escape", 4, 2, {key(27)}, 2, 2, 1, ""},
    {"credits: click on the text", 4, 2, {click(1, 45, 105)}, 2, 2, 1, ""},
    {"credits: Return", 4, 2, {key(13)}, 4, 2, 1, ""},
    {"game: click", 5, 0, {click(1, 300, 200)}, 5, 0, 1, ""},
    {"scores: click", 6, 0, {click(1, 300, 200)}, 6, 0, 1, ""},
    {"blank: Return and click", 0, 0, {key(13), click(1, 5, 5)}, 0, 0, 1, ""},
    {"unknown id: Return and click", 9, 0, {key(13), click(1, 5, 5)}, 9, 0, 1, ""},
};

} // namespace

using FlowTest = ScreenTest;

TEST_F(FlowTest, EachTransitionHappensOnItsEventOnly) {
    for (const Transition &row : transitions) {
        SCOPED_TRACE(row.name);
        kdhwnd.screen = row.from;
        kdhwnd.active = 1;
        pstart.menuindex = row.menuindex;
        queue(row.inputs);
        testing::internal::CaptureStdout();
        kdframe();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.out);
        EXPECT_EQ(kdhwnd.screen, row.to);
        EXPECT_EQ(pstart.menuindex, row.menuindex_after);
        EXPECT_EQ(kdhwnd.active, row.active);
    }
}

TEST_F(FlowTest, TwoReturnsInOneBatchOnTheIntroStartAGame) {
    kdhwnd.screen = SCREEN_INTRO;
    pstart.menuindex = 0;
    push_key(13);
    push_key(13);
    kdframe();
    EXPECT_EQ(kdhwnd.screen, SCREEN_GAME);
}

namespace {
int frames = 0;

// Counts frames, and stops a loop that would otherwise run on.
void counted_render(int screen) {
    ++frames;
    render(screen);
    if (frames > 3) {
        kdhwnd.active = 2;
    }
}
} // namespace

TEST_F(FlowTest, QuittingMidBatchStillHandlesTheRestAndDrawsNoFurtherFrame) {
    kdhwnd.screen = SCREEN_MENU;
    kdhwnd.render = counted_render;
    frames = 0;
    pstart.menuindex = 3;
    push_key(13);  // quit
    push_key(273); // Up: item 2
    push_key(13);  // credits
    testing::internal::CaptureStdout();
    kdloop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Goodbye..\n");
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(kdhwnd.active, 0);
    EXPECT_EQ(pstart.menuindex, 2);
    EXPECT_EQ(kdhwnd.screen, SCREEN_CREDITS);
}

TEST_F(FlowTest, RenderDrawsTheBackdropAndPanelWhereTheyBelongAndFlipsOnce) {
    struct Case {
        int screen;
        bool backdrop;
        bool panel;
    };
    const Case cases[] = {
        {0, false, false}, {1, false, false}, {2, true, false},
        {3, true, true},   {4, true, true},   {5, false, false},
        {6, true, true},   {7, false, false}, {-1, false, false},
    };
    pstart.menubg.surface = solid(640, 480, 0, 0, 160);
    const Uint32 untouched = display_rgb(9, 9, 9);
    const Uint32 menu = display_rgb(0, 0, 160);
    const Uint32 black = display_rgb(0, 0, 0);
    // Just outside the panel, then its corners and middle.
    const int outside[][2] = {{34, 82}, {35, 81}, {621, 451}, {620, 452}, {0, 0}, {639, 479}};
    const int inside[][2] = {{35, 82}, {620, 82}, {35, 451}, {620, 451}, {300, 250}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        kdhwnd.screen = c.screen;
        SDL_FillRect(kdhwnd.surface, nullptr, untouched);
        seams::flips = 0;
        render(c.screen);
        EXPECT_EQ(seams::flips, 1);
        Uint32 around = c.backdrop ? menu : untouched;
        for (const auto &p : outside) {
            EXPECT_EQ(display_pixel(p[0], p[1]), around) << p[0] << "," << p[1];
        }
        Uint32 within = c.panel ? black : around;
        for (const auto &p : inside) {
            EXPECT_EQ(display_pixel(p[0], p[1]), within) << p[0] << "," << p[1];
        }
    }
}

TEST_F(FlowTest, ScreensWithoutTheirPicturesStillDrawAndFlip) {
    for (int screen = 0; screen <= 6; ++screen) {
        SCOPED_TRACE(screen);
        kdhwnd.screen = screen;
        seams::flips = 0;
        render(screen);
        EXPECT_EQ(seams::flips, 1);
    }
}
