// The start menu: the pointer zones, the keys and where the cursor is drawn.
#include "tests/screens/screen_fixture.h"
#include "scores/scores.h"
#include "screens/screens.h"

#include <vector>

namespace {

// Pointer zones, inclusive: left, right, top, bottom.
const int zones[4][4] = {
    {251, 499, 171, 234},
    {251, 617, 266, 319},
    {251, 579, 327, 379},
    {251, 579, 395, 439},
};

struct Point {
    int x, y;
    int before; // menuindex before the motion
    int after;  // menuindex after it
};

// Every corner of every zone selects its item; one pixel past each corner,
// in either direction, lies in no zone and keeps the selection.
std::vector<Point> zone_points() {
    std::vector<Point> points;
    for (int i = 0; i < 4; ++i) {
        const int *z = zones[i];
        int other = (i + 2) % 4;
        for (int x : {z[0], z[1]}) {
            for (int y : {z[2], z[3]}) {
                points.push_back({x, y, other, i});
            }
        }
        points.push_back({z[0] - 1, z[2], other, other});
        points.push_back({z[1] + 1, z[2], other, other});
        points.push_back({z[0], z[2] - 1, other, other});
        points.push_back({z[1], z[3] + 1, other, other});
    }
    points.push_back({250, 200, 2, 2}); // left of every zone
    points.push_back({600, 300, 3, 1}); // only the options zone reaches this far right
    points.push_back({300, 250, 2, 2}); // between new game and options
    return points;
}

} // namespace

using StartMenuTest = ScreenTest;

TEST_F(StartMenuTest, PointerSelectsTheItemWhoseZoneItIsIn) {
    kdhwnd.screen = SCREEN_MENU;
    for (const Point &p : zone_points()) {
        SCOPED_TRACE(testing::Message() << "pointer at " << p.x << "," << p.y);
        pstart.menuindex = p.before;
        push_motion(p.x, p.y);
        kdframe();
        EXPECT_EQ(pstart.menuindex, p.after);
        EXPECT_EQ(kdhwnd.screen, SCREEN_MENU);
    }
}

TEST_F(StartMenuTest, UpAndDownStopAtTheEnds) {
    struct Case {
        int before, key, after;
    };
    const Case cases[] = {
        {0, SDLK_UP, 0},     {1, SDLK_UP, 0},   {3, SDLK_UP, 2},    {0, SDLK_DOWN, 1},
        {2, SDLK_DOWN, 3},   {3, SDLK_DOWN, 3}, {1, SDLK_RIGHT, 1}, {1, SDLK_LEFT, 1},
        {2, SDLK_ESCAPE, 2}, {2, SDLK_a, 2},
    };
    kdhwnd.screen = SCREEN_MENU;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.before << ", key " << c.key);
        pstart.menuindex = c.before;
        push_key(c.key);
        kdframe();
        EXPECT_EQ(pstart.menuindex, c.after);
        EXPECT_EQ(kdhwnd.screen, SCREEN_MENU);
    }
}

TEST_F(StartMenuTest, CursorStandsBesideTheSelectedItemOverTheBackdrop) {
    pstart.menubg.surface = solid(640, 480, 0, 0, 160);
    // A cursor with a magenta corner, keyed the way load() keys it.
    SDL_Surface *cursor = solid(8, 8, 200, 100, 0);
    Uint32 magenta = SDL_MapRGB(cursor->format, 255, 0, 255);
    setpixel(cursor, 0, 0, magenta);
    SDL_SetColorKey(cursor, SDL_SRCCOLORKEY, magenta);
    pstart.cursor.surface = cursor;
    const int rows[] = {170, 240, 310, 380};
    kdhwnd.screen = SCREEN_MENU;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        pstart.menuindex = i;
        render(SCREEN_MENU);
        EXPECT_EQ(pstart.cursorx, 250);
        EXPECT_EQ(pstart.cursory, rows[i]);
        EXPECT_EQ(display_pixel(251, rows[i] + 1), display_rgb(200, 100, 0));
        EXPECT_EQ(display_pixel(257, rows[i] + 7), display_rgb(200, 100, 0));
        EXPECT_EQ(display_pixel(250, rows[i]), display_rgb(0, 0, 160)) << "keyed corner";
        EXPECT_EQ(display_pixel(258, rows[i] + 1), display_rgb(0, 0, 160));
        for (int other = 0; other < 4; ++other) {
            if (other != i) {
                EXPECT_EQ(display_pixel(251, rows[other] + 1), display_rgb(0, 0, 160));
            }
        }
    }
}

TEST_F(StartMenuTest, MissingPicturesAreSkippedButTheCursorStillMoves) {
    pstart.menuindex = 3;
    SDL_FillRect(kdhwnd.surface, nullptr, display_rgb(9, 9, 9));
    render(SCREEN_MENU);
    EXPECT_EQ(pstart.cursory, 380);
    EXPECT_EQ(display_pixel(251, 381), display_rgb(9, 9, 9));
}

TEST_F(StartMenuTest, SelectionSurvivesAVisitToTheCredits) {
    kdhwnd.screen = SCREEN_MENU;
    pstart.menuindex = 0;
    push_key(SDLK_DOWN);
    push_key(SDLK_DOWN);
    push_key(SDLK_RETURN);
    kdframe();
    ASSERT_EQ(kdhwnd.screen, SCREEN_CREDITS);
    push_click(SDL_BUTTON_LEFT, 100, 100);
    kdframe();
    EXPECT_EQ(kdhwnd.screen, SCREEN_MENU);
    EXPECT_EQ(pstart.menuindex, 2);
}
