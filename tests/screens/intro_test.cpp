// The intro: the hold, the dissolve, the prompt and the hand-over, on the
// SDL_GetTicks and time() seams and small pictures of the test's own.
#include "tests/screens/screen_fixture.h"
#include "screens/intro.h"
#include "screens/screens.h"
#include "tests/support/seams.h"

#include <cstdlib>
#include <set>
#include <utility>

namespace {

const time_t T0 = 1000000; // wall-clock second at load, s
// The hold lasts 1000 ticks from the start tick that SetUp gives the intro's clock. DISSOLVE - 1
// is therefore its last tick and DISSOLVE the first of the next phase.
const Uint32 DISSOLVE = INTRO_START_TICKS + 1000;

// A picture whose every pixel differs from every other, and from the other picture's.
SDL_Surface *numbered(int w, int h, Uint32 tag) {
    SDL_Surface *s = solid(w, h, 0, 0, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The low bits hold the pixel's index and the high bits the tag, so w * h must stay
            // below the tag's bit. With tag 0x200000 and a width of 16, pixel (3, 2) gets index 35
            // and the value 0x200023.
            setpixel(s, x, y, tag | static_cast<Uint32>(y * w + x));
        }
    }
    return s;
}

int count_pixels(SDL_Surface *s, Uint32 value) {
    int n = 0;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            n += getpixel(s, x, y) == value;
        }
    }
    return n;
}

} // namespace

class IntroTest : public ScreenTest {
protected:
    // The base version goes first because it resets the seams, and the fake wall clock has to be
    // set after that. Starting with lasttime equal to now means that no second has passed yet.
    void SetUp() override {
        ScreenTest::SetUp();
        kdhwnd.screen = SCREEN_INTRO;
        seams::fake_time = true;
        seams::now = T0;
        intro.lasttime = T0;
        intro.seconds = 0;
    }
};

TEST_F(IntroTest, FirstSecondShowsThePictureAloneAndCountsNothing) {
    intro.introimg.surface = solid(64, 48, 200, 0, 0);
    intro.targetimg.surface = solid(64, 48, 0, 200, 0);
    // Five seconds past lasttime, so a frame that looked at the wall clock during the hold would
    // change seconds or lasttime and be caught below.
    seams::now = T0 + 5;
    // The first tick of the hold, its middle and its last.
    for (Uint32 ticks : {INTRO_START_TICKS, INTRO_START_TICKS + 500, DISSOLVE - 1}) {
        SCOPED_TRACE(ticks);
        seams::ticks = ticks;
        SDL_FillRect(kdhwnd.surface, nullptr, 0);
        render(SCREEN_INTRO);
        // The picture at the corner and nothing else: no prompt, no dissolve.
        int red = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                bool in_picture = x < 64 && y < 48;
                Uint32 expected = in_picture ? display_rgb(200, 0, 0) : display_rgb(0, 0, 0);
                // Despite its name this counts every pixel that has its expected colour, the black
                // ones around the picture included, so the total must be the whole display.
                red += display_pixel(x, y) == expected;
            }
        }
        EXPECT_EQ(red, 640 * 480);
        // The dissolve writes into the intro picture itself, so a single early copy would show up
        // here as a missing red pixel.
        EXPECT_EQ(count_pixels(intro.introimg.surface, display_rgb(200, 0, 0)), 64 * 48);
        EXPECT_EQ(intro.seconds, 0);
        EXPECT_EQ(intro.lasttime, T0);
        EXPECT_EQ(kdhwnd.screen, SCREEN_INTRO);
    }
}

TEST_F(IntroTest, PromptAppearsFromTheFirstDissolveFrame) {
    intro.introimg.surface = solid(640, 480, 200, 0, 0);
    intro.targetimg.surface = solid(640, 480, 0, 200, 0);
    const std::string prompt = "Press Enter to Continue.. \n";
    // One tick before the boundary the prompt's place must read as blanks, and on the boundary as
    // the prompt, which pins the change to that exact tick.
    seams::ticks = DISSOLVE - 1;
    render(SCREEN_INTRO);
    EXPECT_EQ(read_text(10, 10, prompt.size()), std::string(prompt.size(), ' '));
    seams::ticks = DISSOLVE;
    render(SCREEN_INTRO);
    EXPECT_EQ(read_text(10, 10, prompt.size()), shown(prompt));
}

TEST_F(IntroTest, DissolveCopiesEachPixelToWhereItCameFrom) {
    intro.introimg.surface = numbered(16, 8, 0x100000);
    intro.targetimg.surface = numbered(16, 8, 0x200000);
    seams::ticks = DISSOLVE;
    render(SCREEN_INTRO);
    // 20000 copies over 128 pixels leave none behind.
    for (int y = 0; y < 8; ++y) {
        // If rand() spreads evenly, one copy misses a given pixel with a chance of 127/128. After
        // 20000 copies the chance that it is still missed is about e to the power -157.
        for (int x = 0; x < 16; ++x) {
            Uint32 target = getpixel(intro.targetimg.surface, x, y);
            EXPECT_EQ(getpixel(intro.introimg.surface, x, y), target) << x << "," << y;
            EXPECT_EQ(display_pixel(x, y), target) << "the dissolved picture is drawn";
        }
    }
}

TEST_F(IntroTest, EachFrameCopies20000PixelsAtXThenYFromRand) {
    intro.introimg.surface = solid(640, 480, 200, 0, 0);
    intro.targetimg.surface = solid(640, 480, 0, 200, 0);
    seams::ticks = DISSOLVE;
    srand(7);
    render(SCREEN_INTRO);
    // The same seed replays the sequence the frame used. The match holds only if render takes x
    // first, then y, and calls rand() for nothing else before or between the copies.
    srand(7);
    std::set<std::pair<int, int>> copied;
    for (int i = 0; i < 20000; ++i) {
        int x = rand() % 640;
        int y = rand() % 480;
        // The same pixel can come up more than once, and the set keeps it once. The test therefore
        // compares which pixels changed, not how many.
        copied.insert({x, y});
    }
    int wrong = 0;
    Uint32 green = display_rgb(0, 200, 0);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            bool is_green = getpixel(intro.introimg.surface, x, y) == green;
            // Counts errors both ways: a green pixel that was never picked and a picked one that
            // stayed red.
            wrong += is_green != (copied.count({x, y}) == 1);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(IntroTest, DissolveStaysInsideTheAreaBothPicturesCover) {
    struct Case {
        int w, h; // target picture; the intro picture is 16 x 8
    };
    // The target is smaller both ways, then wider but shorter, then narrower but taller. The
    // shared areas are 8 x 4, 16 x 4 and 8 x 8, so each dimension is limited by either picture in
    // turn.
    const Case cases[] = {{8, 4}, {32, 4}, {8, 16}};
    seams::ticks = DISSOLVE;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // The surfaces of the previous case are released before their pointers are overwritten, or
        // they would leak.
        intro.introimg.release();
        intro.targetimg.release();
        intro.introimg.surface = solid(16, 8, 200, 0, 0);
        intro.targetimg.surface = numbered(c.w, c.h, 0x200000);
        render(SCREEN_INTRO);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                bool shared = x < c.w && y < c.h;
                Uint32 expected =
                    shared ? getpixel(intro.targetimg.surface, x, y) : display_rgb(200, 0, 0);
                EXPECT_EQ(getpixel(intro.introimg.surface, x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST_F(IntroTest, CountsNewSecondsAndHandsOverAfterTheThird) {
    struct Case {
        time_t now;
        int before;      // seconds counted before the frame
        int after;       // and after it
        time_t lasttime; // after the frame
        int screen;
    };
    // Each row is one dissolve frame with lasttime set back to T0. In the fourth, the new second
    // raises the count from 2 to 3, which opens the menu and puts the count back to 0 within the
    // same frame.
    const Case cases[] = {
        {T0 + 1, 0, 1, T0 + 1, SCREEN_INTRO}, // load's second has passed
        {T0, 1, 1, T0, SCREEN_INTRO},         // same second
        {T0 + 1, 1, 2, T0 + 1, SCREEN_INTRO},
        {T0 + 1, 2, 0, T0 + 1, SCREEN_MENU}, // the third new second hands over
        {T0, 3, 0, T0, SCREEN_MENU},         // tested on every frame, new second or not
        {T0 - 1, 0, 0, T0, SCREEN_INTRO},    // a clock set back counts nothing
    };
    seams::ticks = DISSOLVE;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "now T0" << c.now - T0 << ", counted " << c.before);
        kdhwnd.screen = SCREEN_INTRO;
        intro.lasttime = T0;
        intro.seconds = c.before;
        seams::now = c.now;
        render(SCREEN_INTRO);
        // The current time is stored on every frame, even when the clock has gone back and
        // lasttime stays where it was.
        EXPECT_EQ(intro.curtime, c.now);
        EXPECT_EQ(intro.seconds, c.after);
        EXPECT_EQ(intro.lasttime, c.lasttime);
        EXPECT_EQ(kdhwnd.screen, c.screen);
    }
}

// Through the frame loop, with and without the pictures: the timing never
// depends on them.
TEST_F(IntroTest, MenuFollowsTheSecondWallClockSecondAfterTheHold) {
    struct Case {
        const char *name;
        bool picture, target;
    };
    // "No start picture" is the row without targetimg.
    const Case cases[] = {{"both pictures", true, true},
                          {"no pictures", false, false},
                          {"no intro picture", false, true},
                          {"no start picture", true, false}};
    struct Frame {
        Uint32 ticks;
        time_t now;
        int screen_after;
    };
    // The second T0 + 1 begins during the hold and is not used up there, so the first dissolve
    // frame still counts it. T0 + 2 and T0 + 3 bring the count to 3, which is why the menu comes
    // with the second new second after the hold and not the third.
    const Frame frames[] = {
        {INTRO_START_TICKS + 10, T0 + 1, SCREEN_INTRO}, // hold: no seconds counted
        {DISSOLVE, T0 + 1, SCREEN_INTRO},               // 1
        {DISSOLVE + 300, T0 + 1, SCREEN_INTRO},
        {DISSOLVE + 900, T0 + 2, SCREEN_INTRO}, // 2
        {DISSOLVE + 1500, T0 + 2, SCREEN_INTRO},
        {DISSOLVE + 1900, T0 + 3, SCREEN_MENU}, // 3: the menu
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        intro.introimg.release();
        intro.targetimg.release();
        if (c.picture) {
            intro.introimg.surface = solid(640, 480, 200, 0, 0);
        }
        if (c.target) {
            intro.targetimg.surface = solid(640, 480, 0, 200, 0);
        }
        // The previous case ended on the menu, so the screen and the count start over here.
        kdhwnd.screen = SCREEN_INTRO;
        intro.lasttime = T0;
        intro.seconds = 0;
        for (const Frame &f : frames) {
            SCOPED_TRACE(f.ticks - INTRO_START_TICKS);
            seams::ticks = f.ticks;
            seams::now = f.now;
            kdframe();
            EXPECT_EQ(kdhwnd.screen, f.screen_after);
        }
        // The hand-over clears the count, so it ends at 0 and not at 3.
        EXPECT_EQ(intro.seconds, 0);
    }
}
