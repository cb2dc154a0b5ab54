// What the screen tests share: a fixture that connects the real handlers,
// writes with the probe font and puts the world back, input through SDL's
// real event queue, and forked copies of the test process for paths that end
// the program.
#ifndef ZELVO_TESTS_SCREENS_SCREEN_FIXTURE_H
#define ZELVO_TESTS_SCREENS_SCREEN_FIXTURE_H

#include "shell/kd.h"
#include "game/game.h"
#include "tests/support/probe_font.h"
#include "tests/support/process.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The intro's hold is timed from its first frame ever; every test binary
// shows that first frame at this tick, ms.
constexpr Uint32 INTRO_START_TICKS = 50000;

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    WorldSnapshot world_;
};

// A picture of one colour, in the display's layout, owned by the caller.
SDL_Surface *solid(int w, int h, Uint8 r, Uint8 g, Uint8 b);

// Input queued in SDL's event queue, handled by the next kdframe().
void push_key(int sym);
void push_click(int button, int x, int y);
void push_motion(int x, int y);
void drain_events();

#endif
