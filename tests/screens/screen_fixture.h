// What the screen tests share: a fixture that connects the real handlers and
// puts every global it touches back, a probe font whose glyphs can be read
// back from the display, input through SDL's real event queue, and forked
// copies of the test process for paths that end the program.
#ifndef ZELVO_TESTS_SCREENS_SCREEN_FIXTURE_H
#define ZELVO_TESTS_SCREENS_SCREEN_FIXTURE_H

#include "shell/kd.h"
#include "game/game.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

struct SFont_Face;

// The intro's hold is timed from its first frame ever; every test binary
// shows that first frame at this tick, ms.
constexpr Uint32 INTRO_START_TICKS = 50000;

// Tests that read text back from the screen need the probe font to have loaded.
#define NEEDS_FONT() ASSERT_NE(probe, nullptr) << "the font module refused the probe font"

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    SFont_Face *probe = nullptr; // installed as font.sfont; null when the font module refuses it

private:
    KdWindow window_{};
    KdWindow *font_window_ = nullptr;
    SFont_Face *font_face_ = nullptr;
    KdWindow *paint_window_ = nullptr;
    int menuindex_ = 0, optlines_ = 0, optwindowed_ = 0, optindex_ = 0;
    int cursorx_ = 0, cursory_ = 0;
    int linenum_ = 0;
    time_t lasttime_ = 0, curtime_ = 0;
    int seconds_ = 0;
    bool paused_ = false;
    Game::TileMatrix matrix_;
};

// A font picture laid out as the font module expects: one-column marker runs,
// and for every character from 33 to 126 a glyph three columns wide whose
// first column is solid and whose second spells the character code in bits,
// top row lowest. Null when the module cannot read it.
SFont_Face *make_probe_font();

// The same picture as a surface, for saving as a font file.
SDL_Surface *make_probe_sheet();

// Reads `count` characters written with the probe font at pen (x, y) on the
// display; a blank where nothing was drawn.
std::string read_text(int x, int y, size_t count);

// How the probe font shows `text`: every character below 33 as a blank.
std::string shown(const std::string &text);

// True when the display pixel at (x, y) is the probe font's white.
bool white_at(int x, int y);

// Display pixel value of a colour.
Uint32 display_rgb(Uint8 r, Uint8 g, Uint8 b);
Uint32 display_pixel(int x, int y);

// A picture of one colour, in the display's layout, owned by the caller.
SDL_Surface *solid(int w, int h, Uint8 r, Uint8 g, Uint8 b);

// Input queued in SDL's event queue, handled by the next kdframe().
void push_key(int sym);
void push_click(int button, int x, int y);
void push_motion(int x, int y);
void drain_events();

#endif
