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
    // The kind decides how queue() reads a, b and c, so the fields must be filled in the order
    // that kind expects.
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

// Only fills SDL's queue, in list order. Nothing is handled until the test runs a frame, so the
// whole list arrives as one batch.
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

// Mouse buttons, and an id that names no screen.
constexpr int LEFT = SDL_BUTTON_LEFT;
constexpr int RIGHT = SDL_BUTTON_RIGHT;
constexpr int WHEEL_UP = SDL_BUTTON_WHEELUP;
constexpr int WHEEL_DOWN = SDL_BUTTON_WHEELDOWN;
constexpr int UNKNOWN = 9;

// Rows that end on the screen they started from are the negative half: the event must change
// nothing else either. In "pointer on quit, then Return" the item starts at 0, the motion to (300,
// 400) selects item 3, and Return then acts on 3: the loop flag drops to 0, "Goodbye..\n" is
// printed and the screen id stays SCREEN_MENU.
const Transition transitions[] = {
    {"intro: Return", SCREEN_INTRO, 0, {key(SDLK_RETURN)}, SCREEN_MENU, 0, 1, ""},
    {"intro: left button", SCREEN_INTRO, 0, {click(LEFT, 5, 5)}, SCREEN_MENU, 0, 1, ""},
    {"intro: wheel step", SCREEN_INTRO, 0, {click(WHEEL_UP, 600, 400)}, SCREEN_MENU, 0, 1, ""},
    {"intro: Escape", SCREEN_INTRO, 0, {key(SDLK_ESCAPE)}, SCREEN_INTRO, 0, 1, ""},
    {"intro: pointer over an item", SCREEN_INTRO, 2, {motion(300, 200)}, SCREEN_INTRO, 2, 1, ""},
    {"menu: Return on new game", SCREEN_MENU, 0, {key(SDLK_RETURN)}, SCREEN_GAME, 0, 1, ""},
    {"menu: Return on options", SCREEN_MENU, 1, {key(SDLK_RETURN)}, SCREEN_OPTIONS, 1, 1, ""},
    {"menu: Return on credits", SCREEN_MENU, 2, {key(SDLK_RETURN)}, SCREEN_CREDITS, 2, 1, ""},
    {"menu: Return on quit", SCREEN_MENU, 3, {key(SDLK_RETURN)}, SCREEN_MENU, 3, 0, "Goodbye..\n"},
    {"menu: right click far from options",
     SCREEN_MENU,
     1,
     {click(RIGHT, 10, 10)},
     SCREEN_OPTIONS,
     1,
     1,
     ""},
    {"menu: wheel step on credits",
     SCREEN_MENU,
     2,
     {click(WHEEL_DOWN, 600, 470)},
     SCREEN_CREDITS,
     2,
     1,
     ""},
    {"menu: pointer on quit, then Return",
     SCREEN_MENU,
     0,
     {motion(300, 400), key(SDLK_RETURN)},
     SCREEN_MENU,
     3,
     0,
     "Goodbye..\n"},
    {"menu: Escape", SCREEN_MENU, 1, {key(SDLK_ESCAPE)}, SCREEN_MENU, 1, 1, ""},
    {"options: Escape", SCREEN_OPTIONS, 0, {key(SDLK_ESCAPE)}, SCREEN_MENU, 0, 1, ""},
    {"options: click", SCREEN_OPTIONS, 0, {click(LEFT, 300, 200)}, SCREEN_OPTIONS, 0, 1, ""},
    {"options: pointer over an item",
     SCREEN_OPTIONS,
     2,
     {motion(300, 200)},
     SCREEN_OPTIONS,
     2,
     1,
     ""},
    {"credits: Escape", SCREEN_CREDITS, 2, {key(SDLK_ESCAPE)}, SCREEN_MENU, 2, 1, ""},
    {"credits: click on the text",
     SCREEN_CREDITS,
     2,
     {click(LEFT, 45, 105)},
     SCREEN_MENU,
     2,
     1,
     ""},
    {"credits: Return", SCREEN_CREDITS, 2, {key(SDLK_RETURN)}, SCREEN_CREDITS, 2, 1, ""},
    {"game: click", SCREEN_GAME, 0, {click(LEFT, 300, 200)}, SCREEN_GAME, 0, 1, ""},
    {"scores: click", SCREEN_SCORES, 0, {click(LEFT, 300, 200)}, SCREEN_SCORES, 0, 1, ""},
    {"blank: Return and click",
     SCREEN_BLANK,
     0,
     {key(SDLK_RETURN), click(LEFT, 5, 5)},
     SCREEN_BLANK,
     0,
     1,
     ""},
    {"unknown id: Return and click",
     UNKNOWN,
     0,
     {key(SDLK_RETURN), click(LEFT, 5, 5)},
     UNKNOWN,
     0,
     1,
     ""},
};

} // namespace

using FlowTest = ScreenTest;

TEST_F(FlowTest, EachTransitionHappensOnItsEventOnly) {
    for (const Transition &row : transitions) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so each sets the screen, flag and item again. Without this,
        // the row after a quit would start with the loop flag already at 0.
        kdhwnd.screen = row.from;
        kdhwnd.active = 1;
        pstart.menuindex = row.menuindex;
        queue(row.inputs);
        testing::internal::CaptureStdout();
        kdframe();
        // Reading the text also ends the capture. It has to happen once per row, since Google Test
        // allows only one capture of standard output at a time.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.out);
        EXPECT_EQ(kdhwnd.screen, row.to);
        EXPECT_EQ(pstart.menuindex, row.menuindex_after);
        EXPECT_EQ(kdhwnd.active, row.active);
    }
}

// The second Return must go to the screen the first one opened: intro to menu, then item 0 of the
// menu to the game, all within a single frame.
TEST_F(FlowTest, TwoReturnsInOneBatchOnTheIntroStartAGame) {
    kdhwnd.screen = SCREEN_INTRO;
    pstart.menuindex = 0;
    push_key(SDLK_RETURN);
    push_key(SDLK_RETURN);
    kdframe();
    EXPECT_EQ(kdhwnd.screen, SCREEN_GAME);
}

namespace {
// Kept outside the function because the render hook receives only the screen id. The test sets it
// to zero before it starts the loop.
int rendered_frames = 0;

// Counts frames, and stops a loop that would otherwise run on.
void counted_render(int screen) {
    ++rendered_frames;
    render(screen);
    // First true on the fourth frame. The value 2 is not the 0 that quitting leaves, so a loop
    // stopped here also fails the test's check of the flag.
    if (rendered_frames > 3) {
        kdhwnd.active = 2;
    }
}
} // namespace

TEST_F(FlowTest, QuittingMidBatchStillHandlesTheRestAndDrawsNoFurtherFrame) {
    kdhwnd.screen = SCREEN_MENU;
    // SetUp installs the plain render again before each test, so this replacement does not reach
    // the next one.
    kdhwnd.render = counted_render;
    rendered_frames = 0;
    pstart.menuindex = 3;
    push_key(SDLK_RETURN); // quit
    push_key(SDLK_UP);     // item 2
    push_key(SDLK_RETURN); // credits
    testing::internal::CaptureStdout();
    kdloop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Goodbye..\n");
    // A second turn of the loop after the quit would make this 2. The item and screen checked
    // below show that the two keys queued behind the quit were still handled.
    EXPECT_EQ(rendered_frames, 1);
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
    // The intro counts as drawing neither part because it has no picture here and SetUp keeps its
    // clock in the hold, before the prompt appears. The last two rows are ids just past either end
    // of the known screens.
    const Case cases[] = {
        {SCREEN_BLANK, false, false}, {SCREEN_INTRO, false, false},
        {SCREEN_MENU, true, false},   {SCREEN_OPTIONS, true, true},
        {SCREEN_CREDITS, true, true}, {SCREEN_GAME, false, false},
        {SCREEN_SCORES, true, true},  {SCREEN_SCORES + 1, false, false},
        {-1, false, false},
    };
    pstart.menubg.surface = solid(640, 480, 0, 0, 160);
    // A colour used by neither the backdrop nor the panel. With black, a pixel left alone could
    // not be told from one covered by the panel.
    const Uint32 untouched = display_rgb(9, 9, 9);
    const Uint32 menu = display_rgb(0, 0, 160);
    const Uint32 black = display_rgb(0, 0, 0);
    // Just outside the panel, then its corners and middle.
    const int outside[][2] = {{34, 82}, {35, 81}, {621, 451}, {620, 452}, {0, 0}, {639, 479}};
    // The panel covers x 35 to 620 and y 82 to 451, both ends included, which is 586 by 370
    // pixels. The first four outside points each lie one pixel beyond an edge: (34, 82) to the
    // left, (35, 81) above, (621, 451) to the right and (620, 452) below.
    const int inside[][2] = {{35, 82}, {620, 82}, {35, 451}, {620, 451}, {300, 250}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        kdhwnd.screen = c.screen;
        // Wiped for each case, or a screen that draws nothing would show the backdrop of the case
        // before it.
        SDL_FillRect(kdhwnd.surface, nullptr, untouched);
        seams::flips = 0;
        render(c.screen);
        EXPECT_EQ(seams::flips, 1);
        Uint32 around = c.backdrop ? menu : untouched;
        for (const auto &p : outside) {
            EXPECT_EQ(display_pixel(p[0], p[1]), around) << p[0] << "," << p[1];
        }
        // Without a panel the inner points must look like their surroundings: the backdrop on the
        // menu, the untouched colour on the blank screen.
        Uint32 within = c.panel ? black : around;
        for (const auto &p : inside) {
            EXPECT_EQ(display_pixel(p[0], p[1]), within) << p[0] << "," << p[1];
        }
    }
}

TEST_F(FlowTest, ScreensWithoutTheirPicturesStillDrawAndFlip) {
    // Counts through the ids, so a screen is covered only while its number lies between these two.
    // No picture is set, and each screen must still reach its single flip.
    for (int screen = SCREEN_BLANK; screen <= SCREEN_SCORES; ++screen) {
        SCOPED_TRACE(screen);
        kdhwnd.screen = screen;
        seams::flips = 0;
        render(screen);
        EXPECT_EQ(seams::flips, 1);
    }
}
