// The options screen: the pending values and their keys, what it shows, and
// Apply, which reopens the display and reloads in a forked child because the
// reload ends the process when the font is missing.
#include "tests/screens/screen_fixture.h"
#include "scores/scores.h"
#include "screens/screens.h"
#include "tests/support/seams.h"

#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

using OptionsTest = ScreenTest;

TEST_F(OptionsTest, KeysEditThePendingValuesWithinTheirBounds) {
    struct Case {
        int index, lines, windowed; // before
        int key;
        int index_after, lines_after, windowed_after, screen_after;
    };
    const Case cases[] = {
        {0, 14, 1, SDLK_RIGHT, 0, 15, 1, SCREEN_OPTIONS}, // Right on the lines line
        {0, 15, 1, SDLK_RIGHT, 0, 15, 1, SCREEN_OPTIONS}, // stops at 15
        {0, 6, 1, SDLK_LEFT, 0, 5, 1, SCREEN_OPTIONS},    // Left
        {0, 5, 1, SDLK_LEFT, 0, 5, 1, SCREEN_OPTIONS},    // stops at 5
        {1, 10, 1, SDLK_RIGHT, 1, 10, 0, SCREEN_OPTIONS}, // Right on the display line toggles
        {1, 10, 0, SDLK_RIGHT, 1, 10, 1, SCREEN_OPTIONS},
        {1, 10, 1, SDLK_LEFT, 1, 10, 0, SCREEN_OPTIONS}, // and so does Left
        {1, 10, 0, SDLK_LEFT, 1, 10, 1, SCREEN_OPTIONS},
        {1, 10, 7, SDLK_LEFT, 1, 10, 0, SCREEN_OPTIONS}, // any value but 0 is a window
        {0, 10, 1, SDLK_UP, 0, 10, 1, SCREEN_OPTIONS},   // Up on the first line
        {1, 10, 1, SDLK_UP, 0, 10, 1, SCREEN_OPTIONS},
        {0, 10, 1, SDLK_DOWN, 1, 10, 1, SCREEN_OPTIONS}, // Down
        {1, 10, 1, SDLK_DOWN, 1, 10, 1, SCREEN_OPTIONS}, // Down on the last line
        {1, 12, 0, SDLK_ESCAPE, 1, 12, 0, SCREEN_MENU},  // Escape leaves, keeping the edits
        {0, 10, 1, SDLK_a, 0, 10, 1, SCREEN_OPTIONS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.index << ", lines " << c.lines
                                        << ", windowed " << c.windowed << ", key " << c.key);
        // Set for each case because the Escape row leaves the menu as the current screen.
        kdhwnd.screen = SCREEN_OPTIONS;
        pstart.optindex = c.index;
        pstart.optlines = c.lines;
        pstart.optwindowed = c.windowed;
        push_key(c.key);
        kdframe();
        EXPECT_EQ(pstart.optindex, c.index_after);
        EXPECT_EQ(pstart.optlines, c.lines_after);
        EXPECT_EQ(pstart.optwindowed, c.windowed_after);
        EXPECT_EQ(kdhwnd.screen, c.screen_after);
        // The value the game uses stays at 10 in every row: the keys change only the pending copy
        // until Apply.
        EXPECT_EQ(linenum, 10);
    }
}

TEST_F(OptionsTest, FivePressesReachEitherBoundFromTen) {
    kdhwnd.screen = SCREEN_OPTIONS;
    pstart.optindex = 0;
    pstart.optlines = 10;
    // Five presses reach 15 from 10 and the sixth must be held back. Below, ten presses lead from
    // 15 to 5 and the eleventh tests the lower bound. Each run is one batch, so the bounds must
    // hold between events of the same frame.
    for (int i = 0; i < 6; ++i) {
        push_key(SDLK_RIGHT);
    }
    kdframe();
    EXPECT_EQ(pstart.optlines, 15);
    for (int i = 0; i < 11; ++i) {
        push_key(SDLK_LEFT);
    }
    kdframe();
    EXPECT_EQ(pstart.optlines, 5);
}

TEST_F(OptionsTest, ShowsThePendingValuesAndTheArrowBesideTheSelectedLine) {
    struct Case {
        int index, lines, windowed;
        const char *lines_text, *display_text;
    };
    // The text is the reverse of the field: optwindowed 0 reads as full screen On, and any other
    // value, such as the 3 in the last row, as Off.
    const Case cases[] = {
        {0, 10, 1, "Amount of Lines Until Speed increase: 10", "Toggle FullScreen : Off"},
        {1, 5, 0, "Amount of Lines Until Speed increase: 5", "Toggle FullScreen : On"},
        {1, 15, 3, "Amount of Lines Until Speed increase: 15", "Toggle FullScreen : Off"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines_text);
        pstart.optindex = c.index;
        pstart.optlines = c.lines;
        pstart.optwindowed = c.windowed;
        // Starts from black so that text from the previous case cannot be found or counted in this
        // one.
        SDL_FillRect(kdhwnd.surface, nullptr, 0);
        render(SCREEN_OPTIONS);
        const int arrow_y = c.index == 0 ? 90 : 120;
        const std::vector<TextLine> lines = {
            {70, 90, c.lines_text},
            {70, 120, c.display_text},
            {40, arrow_y, "=)>"},
            {60, 300, "Use the arrow keys to toggle the menus"},
            {60, 320, "Press Enter to Apply changes Esc to return"},
        };
        for (const TextLine &line : lines) {
            EXPECT_TRUE(shows(line));
        }
        // The line that is not selected must have blanks where its arrow would stand. Three
        // characters are read because the arrow is three long.
        EXPECT_EQ(read_text(40, c.index == 0 ? 120 : 90, 3), "   ");
        EXPECT_EQ(white_outside(lines), 0) << "text drawn outside the expected lines";
    }
}

TEST_F(OptionsTest, EscapeAppliesNothingAndTheNextVisitShowsTheEdits) {
    // Kept for comparison: if the display had been reopened, the pointer would be expected to
    // change.
    SDL_Surface *display = kdhwnd.surface;
    kdhwnd.screen = SCREEN_OPTIONS;
    pstart.optindex = 0;
    pstart.optlines = 10;
    pstart.optwindowed = 1;
    // Two Rights take the lines from 10 to 12, Down moves to the display line, and the third Right
    // turns 1 into 0. Escape then leaves without applying any of it.
    push_key(SDLK_RIGHT);
    push_key(SDLK_RIGHT);
    push_key(SDLK_DOWN);
    push_key(SDLK_RIGHT);
    push_key(SDLK_ESCAPE);
    kdframe();
    EXPECT_EQ(kdhwnd.screen, SCREEN_MENU);
    EXPECT_EQ(linenum, 10);
    EXPECT_EQ(kdhwnd.surface, display);
    EXPECT_EQ(pstart.optlines, 12);
    EXPECT_EQ(pstart.optwindowed, 0);
    EXPECT_EQ(pstart.optindex, 1);

    // Item 1 of the menu is the options screen. Going back in must not reload the pending values
    // from those in use, which would show 10 again, nor move the arrow to the first line.
    pstart.menuindex = 1;
    push_key(SDLK_RETURN);
    kdframe();
    ASSERT_EQ(kdhwnd.screen, SCREEN_OPTIONS);
    SDL_FillRect(kdhwnd.surface, nullptr, 0);
    render(SCREEN_OPTIONS);
    EXPECT_TRUE(shows({70, 90, "Amount of Lines Until Speed increase: 12"}));
    EXPECT_TRUE(shows({70, 120, "Toggle FullScreen : On"}));
    EXPECT_TRUE(shows({40, 120, "=)>"}));
}

namespace {

// What the child knew when the reload ended it.
void report_at_exit() {
    // Runs inside exit() in the child. The reload does not return to the test, so this is where
    // the state it left can still be read.
    char *title = nullptr;
    char *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    SDL_Surface *s = kdhwnd.surface;
    // The address is printed as bare hexadecimal so that it can be matched with the text the
    // program prints for its new surface. Without a surface the size is 0x0 and fullscreen is -1.
    printf("caption=%s icon=%s linenum=%d menuindex=%d surface=%" PRIxPTR
           " size=%dx%d fullscreen=%d\n",
           title ? title : "(none)", icon ? icon : "(none)", linenum, pstart.menuindex,
           reinterpret_cast<uintptr_t>(s), s ? s->w : 0, s ? s->h : 0,
           s ? (s->flags & SDL_FULLSCREEN) != 0 : -1);
}

} // namespace

// There are no pictures and no font in the child's directory, so Apply ends
// in load(), on the font, after everything before it has run.
TEST_F(OptionsTest, ApplyReopensTheDisplayRenamesTheWindowAndReloads) {
    struct Case {
        int windowed;
        int fullscreen;
    };
    const Case cases[] = {{1, 0}, {0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowed);
        std::string dir = make_temp_dir("apply");
        ProcessResult child = run_forked(dir, [&c] {
            // Registered inside the child, so the test program does not run the report at its own
            // exit.
            atexit(report_at_exit);
            SDL_WM_SetCaption("Zelvo OS4 ported by the Zelvo team", nullptr);
            kdhwnd.screen = SCREEN_OPTIONS;
            // Starting values that differ from the expected ones: 7 must reach linenum, the item
            // must go from 3 to 0, and the old caption set above must be replaced.
            pstart.optlines = 7;
            pstart.optwindowed = c.windowed;
            pstart.menuindex = 3;
            push_key(SDLK_RETURN);
            kdframe();
            // Reached only if the reload comes back. The extra line would then break the exact
            // comparison of the output.
            printf("load returned\n");
        });
        EXPECT_EQ(child.status, 1);
        // The address printed is that of the new display surface.
        const std::string created = "SDL Surface Created ";
        // Stops the test here if the prefix is missing, because cutting the address out below
        // relies on it and would throw on a shorter line.
        ASSERT_EQ(child.out.rfind(created, 0), 0u) << child.out;
        std::string address = child.out.substr(0, child.out.find('\n')).substr(created.size());
        EXPECT_EQ(address.find_first_not_of("0123456789abcdef"), std::string::npos);
        // The whole output is compared, so nothing else may be printed. The address stands in it
        // twice, which proves that the surface announced is the one kdhwnd holds at the end.
        EXPECT_EQ(child.out, created + address +
                                 "\nSuccessfully initalized\n"
                                 "caption=Zelvo icon=(none) linenum=7 menuindex=0 surface=" +
                                 address +
                                 " size=640x480 fullscreen=" + std::to_string(c.fullscreen) + "\n");
        EXPECT_EQ(child.err.rfind("Unable to load bitmap.." + dir + "/img/intro.bmp\n", 0), 0u)
            << child.err;
        const std::string font_message = "An error occured while loading the font.";
        // Checked first because the subtraction below is unsigned: with a shorter text it would
        // wrap to a huge position and substr would throw. Only the start and end of the errors are
        // compared, which leaves room for other messages between them.
        ASSERT_GE(child.err.size(), font_message.size());
        EXPECT_EQ(child.err.substr(child.err.size() - font_message.size()), font_message);
    }
}

TEST_F(OptionsTest, ApplyWithNoDisplayAtAllEndsTheLoopWithoutTouchingIt) {
    std::string dir = make_temp_dir("apply-fails");
    ProcessResult child = run_forked(dir, [] {
        // No video driver can be found from here on, so every mode fails.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("SDL_VIDEODRIVER", "zelvo-no-such-driver", 1);
        kdhwnd.screen = SCREEN_OPTIONS;
        kdhwnd.active = 1;
        // Asks for full screen, so the window is still left to try after the first failure.
        pstart.optwindowed = 0;
        // Called directly because SDL's event queue is shut down together with video and could not
        // deliver the key.
        keydown(SDLK_RETURN);
        // Apply has already cleared the flag, so the loop must return without drawing on the null
        // surface.
        kdloop();
        printf("active=%d surface=%s screen=%d\n", kdhwnd.active,
               kdhwnd.surface == nullptr ? "null" : "set", kdhwnd.screen);
    });
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(child.out, "active=0 surface=null screen=3\n");
    // One report for the chosen mode, one for the window tried after it.
    const std::string report = "Couldn't create a surface: ";
    size_t first = child.err.find('\n');
    ASSERT_NE(first, std::string::npos) << child.err;
    EXPECT_EQ(child.err.rfind(report, 0), 0u) << child.err;
    EXPECT_EQ(child.err.find(report, first + 1), first + 1) << child.err;
    // The second report starts right after the first line break, and the next break is the last
    // character. Together these checks allow exactly two lines.
    EXPECT_EQ(child.err.find('\n', first + 1), child.err.size() - 1) << child.err;
}

namespace {

// What the options screen shows for the display mode once the reload has
// ended the child, read back with the probe font.
void report_display_line() {
    // The reload ends before it has a font again, so the report supplies one that read_text can
    // recognise.
    font.sfont = make_probe_font();
    SDL_FillRect(kdhwnd.surface, nullptr, 0);
    render(SCREEN_OPTIONS);
    // 23 is the length of "Toggle FullScreen : Off". The full-screen flag comes from the surface
    // itself, so the stored value, the text and the real mode are all reported.
    printf("optwindowed=%d shown=%s fullscreen=%d\n", pstart.optwindowed,
           read_text(70, 120, 23).c_str(), (kdhwnd.surface->flags & SDL_FULLSCREEN) != 0);
}

} // namespace

TEST_F(OptionsTest, FullScreenRefusedFallsBackToTheWindowAndTheOptionsSayOff) {
    std::string dir = make_temp_dir("apply-fallback");
    ProcessResult child = run_forked(dir, [] {
        atexit(report_display_line);
        // Set in the child, so the parent's seams stay as they were. Only full screen is refused,
        // and the window tried next can open.
        seams::fail_fullscreen = true;
        kdhwnd.screen = SCREEN_OPTIONS;
        pstart.optindex = 1;
        // Full screen is asked for with 0. The fallback must write 1 back, or the options would go
        // on saying On while a window is open.
        pstart.optwindowed = 0;
        push_key(SDLK_RETURN);
        kdframe();
    });
    EXPECT_EQ(child.status, 1) << "the reload ends on the missing font";
    EXPECT_EQ(child.err.rfind("Couldn't create a surface: no full screen in this test\n", 0), 0u)
        << child.err;
    // The report is printed at exit, so it must be the last thing in the output, whatever Apply
    // printed before it.
    const std::string report = "optwindowed=1 shown=Toggle FullScreen : Off fullscreen=0\n";
    ASSERT_GE(child.out.size(), report.size()) << child.out;
    EXPECT_EQ(child.out.substr(child.out.size() - report.size()), report) << child.out;
    EXPECT_NE(child.out.find("Successfully initalized\n"), std::string::npos)
        << "the window was opened: " << child.out;
}
