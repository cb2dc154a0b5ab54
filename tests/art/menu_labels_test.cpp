// The start picture carries the menu's labels: each must lie inside the
// pointer zone of its item, right of the cursor drawn beside it, or the mouse
// and the picture disagree about what is where.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Freer {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using Picture = std::unique_ptr<SDL_Surface, Freer>;

Picture load(const char *name) {
    std::string path = std::string(ZELVO_SOURCE_DIR) + "/img/" + name;
    return Picture(SDL_LoadBMP(path.c_str()));
}

int peak(SDL_Surface *s, int x, int y) {
    // Rows need not be aligned for a 32-bit load; a copy reads any of them.
    Uint32 v;
    memcpy(&v, (Uint8 *)s->pixels + y * s->pitch + x * 4, sizeof v);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return std::max(r, std::max(g, b));
}

struct Zone {
    const char *label;
    int x0, y0, x1, y1; // inclusive
    bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The pointer zones of the four menu items.
const Zone zones[4] = {
    {"New Game", 251, 171, 499, 234},
    {"Options", 251, 266, 617, 319},
    {"Credits", 251, 327, 579, 379},
    {"Quit", 251, 395, 579, 439},
};

// The menu column: from the cursor's x to the right edge, from above the
// first cursor place to below the last zone. Outside the labels it is dark sky.
const int column_x0 = 250, column_y0 = 160, column_y1 = 450;

// A label pixel is clearly lit; the sky there stays far below this.
const int lit = 80;

} // namespace

TEST(ArtMenuLabels, EveryLitPixelOfTheMenuColumnIsInsideAZoneRightOfTheCursor) {
    Picture start = load("start.bmp");
    Picture cursor = load("cursor.bmp");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(cursor, nullptr);
    SDL_Surface *s = start.get();
    const int right_of_cursor = 250 + cursor->w;

    int in_zone[4] = {0, 0, 0, 0};
    int strays = 0;
    for (int y = column_y0; y <= column_y1; ++y) {
        for (int x = column_x0; x < s->w; ++x) {
            if (peak(s, x, y) < lit) {
                continue;
            }
            int zone = -1;
            for (int i = 0; i < 4; ++i) {
                if (zones[i].holds(x, y)) {
                    zone = i;
                }
            }
            if (zone < 0 || x < right_of_cursor) {
                if (++strays <= 5) {
                    ADD_FAILURE() << "lit pixel at (" << x << ", " << y << ") is "
                                  << (zone < 0 ? "outside every zone" : "under the cursor");
                }
                continue;
            }
            ++in_zone[zone];
        }
    }
    EXPECT_EQ(strays, 0);
    for (int i = 0; i < 4; ++i) {
        // A label of a few letters lights a few hundred pixels.
        EXPECT_GE(in_zone[i], 150) << "no label \"" << zones[i].label << "\" in its zone";
    }
}

TEST(ArtMenuLabels, LabelsSitBesideTheCursorsArrow) {
    // The arrow and the label it points at share rows, for each of the four
    // cursor places.
    Picture start = load("start.bmp");
    Picture cursor = load("cursor.bmp");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(cursor, nullptr);
    SDL_Surface *c = cursor.get();
    Uint32 magenta = SDL_MapRGB(c->format, 255, 0, 255);
    int arrow_top = c->h, arrow_bottom = -1;
    for (int y = 0; y < c->h; ++y) {
        for (int x = 0; x < c->w; ++x) {
            Uint32 v;
            memcpy(&v, (Uint8 *)c->pixels + y * c->pitch + x * 4, sizeof v);
            if (v != magenta && peak(c, x, y) >= 200) {
                arrow_top = std::min(arrow_top, y);
                arrow_bottom = std::max(arrow_bottom, y);
            }
        }
    }
    ASSERT_LE(arrow_top, arrow_bottom) << "the cursor has no bright arrow";
    const int cursor_y[4] = {170, 240, 310, 380};
    for (int i = 0; i < 4; ++i) {
        int top = start->h, bottom = -1;
        for (int y = zones[i].y0; y <= zones[i].y1; ++y) {
            for (int x = zones[i].x0; x <= zones[i].x1; ++x) {
                if (peak(start.get(), x, y) >= 200) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        SCOPED_TRACE(zones[i].label);
        ASSERT_LE(top, bottom);
        int middle = (top + bottom) / 2;
        EXPECT_GE(middle, cursor_y[i] + arrow_top);
        EXPECT_LE(middle, cursor_y[i] + arrow_bottom);
    }
}
