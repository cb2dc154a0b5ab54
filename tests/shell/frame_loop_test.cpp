// The frame loop: clearing, rendering and handing out a batch of events.
#include "shell/kd.h"
#include "shell/input.h"
#include "shell/replay_file.h"
#include "tests/support/process.h"
#include "tests/support/seams.h"
#include "tests/support/surfaces.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What the recording handlers saw, in order.
std::vector<std::string> calls;
int renders = 0;
int active_after_render = 1;

void record_render(int screen) {
    ++renders;
    calls.push_back("render " + std::to_string(screen));
    // The frame was cleared before render ran.
    EXPECT_EQ(getpixel(kdhwnd.surface, 639, 479), 0u);
    kdhwnd.active = active_after_render;
}
void record_keydown(int key) {
    calls.push_back("keydown " + std::to_string(key));
}
void record_keyup(int key) {
    calls.push_back("keyup " + std::to_string(key));
}
void record_mousemove(int x, int y) {
    calls.push_back("mousemove " + std::to_string(x) + " " + std::to_string(y));
}
void record_mousedown(int button, int x, int y) {
    calls.push_back("mousedown " + std::to_string(button) + " " + std::to_string(x) + " " +
                    std::to_string(y));
}
void record_onevent(SDL_Event *event) {
    calls.push_back("onevent " + std::to_string(event->type));
}

SDL_Event key(Uint8 type, SDLKey sym) {
    SDL_Event e = {};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event button(Uint8 type, Uint8 which, Uint16 x, Uint16 y) {
    SDL_Event e = {};
    e.type = type;
    e.button.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event of_type(Uint8 type) {
    SDL_Event e = {};
    e.type = type;
    return e;
}

class FrameLoop : public testing::Test {
protected:
    void SetUp() override {
        seams::reset();
        SDL_Event drain;
        while (SDL_PollEvent(&drain)) {
        }
        calls.clear();
        renders = 0;
        active_after_render = 1;
        kdhwnd.render = record_render;
        kdhwnd.keydown = record_keydown;
        kdhwnd.keyup = record_keyup;
        kdhwnd.mousemove = record_mousemove;
        kdhwnd.mousedown = record_mousedown;
        kdhwnd.onevent = record_onevent;
        kdhwnd.screen = SCREEN_OPTIONS;
        kdhwnd.active = 1;
        SDL_FillRect(kdhwnd.surface, nullptr, 0xFFFFFF);
    }
    // The snapshot puts the window back; the clock and the waits are reset here.
    void TearDown() override { seams::reset(); }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0); }

private:
    WorldSnapshot world_;
};

TEST_F(FrameLoop, ACloseRequestStillLetsTheWholeBatchThroughAndDrawsNoFurtherFrame) {
    push(key(SDL_KEYDOWN, SDLK_a));
    push(of_type(SDL_QUIT));
    push(key(SDL_KEYUP, SDLK_a));
    push(key(SDL_KEYDOWN, SDLK_b));
    push(of_type(SDL_QUIT));
    testing::internal::CaptureStdout();
    kdloop();
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "Quit called!\nQuit called!\n");
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(kdhwnd.active, 0);
    const std::vector<std::string> expected = {
        "render 3",  "keydown 97", "onevent 2", "onevent 12", "keyup 97",
        "onevent 3", "keydown 98", "onevent 2", "onevent 12",
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(FrameLoop, EachEventTypeReachesItsOwnSlotThenTheRawHook) {
    push(button(SDL_MOUSEBUTTONDOWN, 4, 300, 250));
    push(button(SDL_MOUSEBUTTONUP, 1, 300, 250));
    SDL_Event motion = of_type(SDL_MOUSEMOTION);
    motion.motion.x = 639;
    motion.motion.y = 479;
    push(motion);
    push(of_type(SDL_USEREVENT));
    push(of_type(SDL_ACTIVEEVENT));
    kdframe();

    const std::vector<std::string> expected = {
        "render 3",          "mousedown 4 300 250", "onevent 5",  "onevent 6",
        "mousemove 639 479", "onevent 4",           "onevent 24", "onevent 1",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(kdhwnd.active, 1);
}

TEST_F(FrameLoop, EmptySlotsAreSkipped) {
    kdhwnd.keydown = nullptr;
    kdhwnd.onevent = nullptr;
    push(key(SDL_KEYDOWN, SDLK_RETURN));
    push(button(SDL_MOUSEBUTTONDOWN, 1, 1, 2));
    kdframe();
    const std::vector<std::string> expected = {"render 3", "mousedown 1 1 2"};
    EXPECT_EQ(calls, expected);
}

TEST_F(FrameLoop, AnyActiveValueButOneEndsTheLoop) {
    for (int value : {2, 0, -1}) {
        calls.clear();
        renders = 0;
        kdhwnd.active = 1;
        active_after_render = value;
        kdloop();
        EXPECT_EQ(renders, 1) << "active " << value;
    }
}

TEST_F(FrameLoop, TheLoopRunsFramesUntilAHandlerEndsIt) {
    int frames_left = 3;
    kdhwnd.render = [](int) { ++renders; };
    kdhwnd.keydown = [](int) { kdhwnd.active = 0; };
    // Three frames without events, then a key that ends the loop.
    while (frames_left-- > 0) {
        kdframe();
    }
    push(key(SDL_KEYDOWN, SDLK_q));
    kdloop();
    EXPECT_EQ(renders, 4);
}

// How long the render and the key handler of a paced frame take on the fake clock, ms.
Uint32 render_ms = 0;
Uint32 handler_ms = 0;

TEST_F(FrameLoop, AFrameWaitsOutTheRestOfSixteenMsCountedToTheEndOfItsEvents) {
    struct Case {
        const char *name;
        Uint32 start;   // clock when the frame begins, ms
        Uint32 render;  // ms spent drawing
        Uint32 handler; // ms spent in the key handler
        std::vector<Uint32> delays;
    };
    const Case cases[] = {
        {"an instant frame waits all of it", 1000, 0, 0, {16}},
        {"drawing time counts", 1000, 5, 0, {11}},
        {"event time counts too", 1000, 3, 4, {9}},
        {"one ms short", 1000, 15, 0, {1}},
        {"exactly long enough", 1000, 16, 0, {}},
        {"a slow frame does not wait", 1000, 45, 0, {}},
        {"slow through its events", 1000, 10, 20, {}},
        {"the clock wraps inside the frame", 0xFFFFFFF8u, 5, 4, {7}},
    };
    kdhwnd.render = [](int) { seams::ticks += render_ms; };
    kdhwnd.keydown = [](int) { seams::ticks += handler_ms; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seams::reset();
        seams::fake_ticks = true;
        seams::ticks = c.start;
        render_ms = c.render;
        handler_ms = c.handler;
        push(key(SDL_KEYDOWN, SDLK_a));
        kdframe();
        EXPECT_EQ(seams::delays, c.delays);
        EXPECT_EQ(seams::ticks - c.start, std::max<Uint32>(16, c.render + c.handler))
            << "the frame's length on the clock";
    }
}

// What the showing render draws on the cleared frame: one pixel through the
// painter in this colour (0 draws nothing), and with `raw`, the same pixel
// again written directly.
Uint32 shown_colour = 0;
bool raw = false;

TEST_F(FrameLoop, AFrameIsSentOnlyWhenItsDrawingDiffersFromTheOneOnShow) {
    enum Before { NOTHING, FORGET, EXPOSE, NEW_MODE };
    struct Step {
        const char *name;
        Before before;
        Uint32 colour;
        bool raw;
        int sent; // SDL_Flip calls in the frame
    };
    const Step steps[] = {
        {"the first frame", NOTHING, 0x00FF00, false, 1},
        {"the same picture", NOTHING, 0x00FF00, false, 0},
        {"and again", NOTHING, 0x00FF00, false, 0},
        {"one pixel changed", NOTHING, 0x0000FF, false, 1},
        {"changed back", NOTHING, 0x00FF00, false, 1},
        {"black", NOTHING, 0, false, 1},
        // Pixels written directly are not listed: such a frame is always sent.
        {"raw pixel work", NOTHING, 0x00FF00, true, 1},
        {"raw pixel work again", NOTHING, 0x00FF00, true, 1},
        {"listed again after it", NOTHING, 0x00FF00, false, 1},
        {"still", NOTHING, 0x00FF00, false, 0},
        {"after the window was forgotten", FORGET, 0x00FF00, false, 1},
        // The frame draws before its events, so an expose changes the next one.
        {"an expose arrives", EXPOSE, 0x00FF00, false, 0},
        {"the frame after the expose", NOTHING, 0x00FF00, false, 1},
        {"a new video mode", NEW_MODE, 0x00FF00, false, 1},
        {"still after it", NOTHING, 0x00FF00, false, 0},
    };
    kdhwnd.render = [](int) {
        if (shown_colour != 0) {
            paint.fillrect(320, 240, 1, 1, shown_colour);
        }
        if (raw) {
            setpixel(kdhwnd.surface, 320, 240, shown_colour);
        }
        show_frame();
    };
    paint.hwnd = &kdhwnd;
    forget_shown_frame();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before == FORGET) {
            forget_shown_frame();
        } else if (step.before == EXPOSE) {
            push(of_type(SDL_VIDEOEXPOSE));
        } else if (step.before == NEW_MODE) {
            testing::internal::CaptureStdout();
            kdhwnd.surface = kdsetmode(SDL_ANYFORMAT, "test");
            testing::internal::GetCapturedStdout();
            ASSERT_NE(kdhwnd.surface, nullptr);
        }
        shown_colour = step.colour;
        raw = step.raw;
        seams::flips = 0;
        kdframe();
        EXPECT_EQ(seams::flips, step.sent);
        // Sent or not, the display holds the frame's picture.
        EXPECT_EQ(getpixel(kdhwnd.surface, 320, 240), step.colour);
        EXPECT_EQ(getpixel(kdhwnd.surface, 321, 240), 0u);
    }
}

TEST_F(FrameLoop, AnExposeDuringAReplayHasTheNextFrameSentThoughTheEventIsDropped) {
    // Three frames, each reading the clock at its start and its end.
    std::string dir = make_temp_dir("expose");
    write_file(dir + "/still.rep", std::string(REPLAY_VERSION_LINE) + "\nseed 1\ntable " +
                                       std::string(2 * REPLAY_TABLE_BYTES, '0') +
                                       "\nt 1 0\nt 1 16\nt 2 16\nt 2 32\nt 3 32\nt 3 48\n");
    ProcessResult child = run_forked(dir, [this] {
        input_replay("still.rep", ReplayOptions{});
        kdhwnd.render = [](int) {
            paint.fillrect(320, 240, 1, 1, 0x00FF00);
            show_frame();
        };
        paint.hwnd = &kdhwnd;
        forget_shown_frame();
        kdframe(); // the first frame is sent
        push(of_type(SDL_VIDEOEXPOSE));
        seams::flips = 0;
        kdframe(); // drawn before its events: still
        kdframe(); // the window lost its picture: sent
        printf("flips after the expose: %d\n", seams::flips);
    });
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(child.out, "flips after the expose: 1\n");
}

TEST_F(FrameLoop, AStillScreenIsSentAgainEverySixtiethFrame) {
    kdhwnd.render = [](int) { show_frame(); };
    forget_shown_frame();
    kdframe();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        seams::flips = 0;
        for (int i = 1; i < 60; ++i) {
            kdframe();
        }
        EXPECT_EQ(seams::flips, 0);
        kdframe();
        EXPECT_EQ(seams::flips, 1);
    }
}

// A display that does not keep its pixels across a flip is drawn and sent at
// every frame; one that keeps them sends a still screen only every 60th.
TEST_F(FrameLoop, OnlyADisplayThatKeepsItsPixelsSkipsStillFrames) {
    struct Case {
        const char *name;
        Uint32 flags;
        int sent; // of ten frames of the same picture
    };
    const Case cases[] = {
        {"software", SDL_SWSURFACE, 1},
        {"hardware, one buffer", SDL_HWSURFACE, 1},
        {"hardware, double-buffered", SDL_HWSURFACE | SDL_DOUBLEBUF, 10},
    };
    // A display of the given flags, which the dummy driver cannot open: SDL
    // is not asked to flip it.
    seams::hold_flips = true;
    SurfacePtr display = make_rgb32(640, 480);
    ASSERT_NE(display, nullptr);
    kdhwnd.surface = display.get();
    paint.hwnd = &kdhwnd;
    kdhwnd.render = [](int) {
        paint.fillrect(320, 240, 1, 1, 0x00FF00);
        show_frame();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        display->flags = c.flags;
        forget_shown_frame();
        seams::flips = 0;
        for (int i = 0; i < 10; ++i) {
            if (c.sent == 10) {
                // What the buffer handed back holds: the frame must paint over it.
                SDL_FillRect(display.get(), nullptr, 0xFF0000);
            }
            kdframe();
            if (c.sent == 10) {
                EXPECT_EQ(getpixel(display.get(), 320, 240), 0x00FF00u) << "frame " << i;
                EXPECT_EQ(getpixel(display.get(), 0, 0), 0u) << "frame " << i;
            }
        }
        EXPECT_EQ(seams::flips, c.sent);
    }
}

// The one picture that the picture-drawing render shows at (320, 240).
KdImage *shown_picture = nullptr;

TEST_F(FrameLoop, APictureChangedBetweenFramesIsDrawnAndSentAgain) {
    SurfacePtr pixel = make_rgb32(1, 1);
    ASSERT_NE(pixel, nullptr);
    KdImage picture;
    picture.surface = pixel.get();
    setpixel(picture.surface, 0, 0, 0x00FF00);
    shown_picture = &picture;
    kdhwnd.render = [](int) {
        shown_picture->blit(kdhwnd.surface, 320, 240);
        show_frame();
    };
    forget_shown_frame();
    kdframe();
    seams::flips = 0;
    kdframe();
    EXPECT_EQ(seams::flips, 0) << "the same picture again";
    // A key handler, say, writes into the picture between two frames.
    setpixel(picture.surface, 0, 0, 0x0000FF);
    kdframe();
    EXPECT_EQ(seams::flips, 1);
    EXPECT_EQ(getpixel(kdhwnd.surface, 320, 240), 0x0000FFu);
    picture.surface = nullptr; // owned by `pixel`
}

} // namespace
