// The clearing effect: black pixels inside the cleared cells only, and its pace.
#include "tests/game/game_fixture.h"

namespace {

// Screen rectangle, right and bottom edges excluded.
struct Area {
    int x0, y0, x1, y1;
};

Area cell_area(int row, int col, int w, int h) {
    int x = 0;
    int y = 0;
    getcords(row, col, x, y);
    return {x, y, x + w, y + h};
}

// Pixels of the display that are neither white nor inside one of `areas`, and
// pixels inside them that are neither white nor black.
struct Damage {
    int outside = 0;
    int not_black = 0;
};

Damage damage(const std::vector<Area> &areas) {
    Uint32 white = display_rgb(255, 255, 255);
    Damage d;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            Uint32 v = getpixel(kdhwnd.surface, x, y);
            if (v == white) {
                continue;
            }
            bool inside = false;
            for (const Area &a : areas) {
                inside = inside || (x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1);
            }
            d.outside += !inside;
            d.not_black += inside && v != 0;
        }
    }
    return d;
}

using ClearingEffect = GameTest;

// Frames through the frame loop drawn by `render` alone, with the painter
// connected and no input handlers.
void frames_of(void (*render)(int)) {
    paint.hwnd = &kdhwnd;
    kdhwnd.render = render;
    kdhwnd.keydown = nullptr;
    kdhwnd.mousemove = nullptr;
    kdhwnd.mousedown = nullptr;
    kdhwnd.onevent = nullptr;
}

TEST_F(ClearingEffect, OneCallBlackensPartOfOneCellAndWaitsFiveMs) {
    give_image(game.images[0], CELL_W, CELL_H, 0);
    for (Spot s : {Spot{0, 0}, Spot{7, 4}, Spot{16, 7}}) {
        SCOPED_TRACE(testing::Message() << "cell " << s.row << "," << s.col);
        whiten();
        seams::reset();
        game.draweffect(s.row, s.col);
        Area a = cell_area(s.row, s.col, CELL_W, CELL_H);
        Damage d = damage({a});
        EXPECT_EQ(d.outside, 0);
        EXPECT_EQ(d.not_black, 0);
        // 255 random pixels, some of them repeated, over the 512 of the cell.
        int black = count_pixels(0, a.x0, a.y0, a.x1, a.y1);
        EXPECT_GT(black, 150);
        EXPECT_LE(black, 255);
        EXPECT_EQ(seams::delays, std::vector<Uint32>{5});
        EXPECT_EQ(seams::updates, 0);
    }
}

TEST_F(ClearingEffect, ATripleDissolvesWithSeventyFiveWaitsAndTwentyFiveUpdates) {
    give_image(game.images[0], CELL_W, CELL_H, 0);
    put({14, {"..8.....", "...8....", "....8..."}});
    whiten();
    game.blockProc();
    EXPECT_EQ(seams::delays, std::vector<Uint32>(75, 5));
    EXPECT_EQ(seams::updates, 25);
    std::vector<Area> cells = {cell_area(14, 2, CELL_W, CELL_H), cell_area(15, 3, CELL_W, CELL_H),
                               cell_area(16, 4, CELL_W, CELL_H)};
    Damage d = damage(cells);
    EXPECT_EQ(d.outside, 0);
    EXPECT_EQ(d.not_black, 0);
    // 25 x 255 pixels per cell leave next to nothing of its 512.
    for (const Area &a : cells) {
        EXPECT_GT(count_pixels(0, a.x0, a.y0, a.x1, a.y1), 500);
    }
}

TEST_F(ClearingEffect, TheFrameAfterTheEffectIsDrawnAndSentEvenWhenItListsTheSame) {
    give_image(game.images[0], CELL_W, CELL_H, 0);
    frames_of([](int) {
        paint.fillrect(0, 0, 640, 480, display_rgb(255, 255, 255));
        show_frame();
    });
    kdframe();
    seams::flips = 0;
    kdframe();
    ASSERT_EQ(seams::flips, 0) << "a still frame is not sent";
    // The effect runs between frames, as when a key drops the piece.
    put({16, {"999....."}});
    game.blockProc();
    Area a = cell_area(16, 0, CELL_W, CELL_H);
    ASSERT_GT(count_pixels(0, a.x0, a.y0, a.x1, a.y1), 0) << "the window shows the dissolve";
    seams::flips = 0;
    kdframe();
    EXPECT_EQ(seams::flips, 1);
    EXPECT_EQ(count_pixels(0, a.x0, a.y0, a.x1, a.y1), 0);
}

TEST_F(ClearingEffect, ItsUpdatesShowTheFrameDrawnSoFarEvenWithoutThePicture) {
    // No empty-cell picture: the effect writes no pixel, yet its updates
    // show what the frame has drawn before the board pass.
    frames_of([](int) {
        paint.fillrect(0, 0, 640, 480, display_rgb(0, 0, 255));
        put({16, {"999....."}});
        game.blockProc();
        // Read raw: getpixel would itself draw what is listed.
        ASSERT_EQ(kdhwnd.surface->format->BytesPerPixel, 4);
        EXPECT_EQ(static_cast<Uint32 *>(kdhwnd.surface->pixels)[0], display_rgb(0, 0, 255));
        show_frame();
    });
    whiten();
    kdframe();
    EXPECT_EQ(seams::updates, 25);
}

TEST_F(ClearingEffect, WithoutTheEmptyCellPictureDrawsNothingButKeepsItsPace) {
    put({16, {"999....."}});
    whiten();
    game.blockProc();
    EXPECT_EQ(board_text(), board_text({0, {}}));
    EXPECT_EQ(game.matrix.score, 6);
    EXPECT_EQ(seams::delays, std::vector<Uint32>(75, 5));
    EXPECT_EQ(seams::updates, 25);
    Damage d = damage({});
    EXPECT_EQ(d.outside, 0);
}

TEST_F(ClearingEffect, AnAreaLargerThanTheRoomLeftStaysOnTheDisplay) {
    // From cell (16, 7) at (409, 351) a 400 x 300 area reaches past both
    // edges; a pixel written past the right edge would wrap onto the next
    // line's left part, and one past the bottom outside the surface.
    give_image(game.images[0], 400, 300, 0);
    for (int i = 0; i < 20; ++i) {
        whiten();
        game.draweffect(16, 7);
        Damage d = damage({{409, 351, 640, 480}});
        ASSERT_EQ(d.outside, 0) << "call " << i;
        ASSERT_EQ(d.not_black, 0) << "call " << i;
        ASSERT_GT(count_pixels(0, 409, 351, 640, 480), 0) << "call " << i;
    }
}

} // namespace
