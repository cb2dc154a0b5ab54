// The committed BMP pictures: formats the game can blit without conversion,
// sizes the screens are laid out for, and the places where the game draws on
// top of them.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Freer {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using Picture = std::unique_ptr<SDL_Surface, Freer>;

std::string img(const std::string &name) {
    return std::string(ZELVO_SOURCE_DIR) + "/img/" + name;
}

Picture load(const std::string &name) {
    return Picture(SDL_LoadBMP(img(name).c_str()));
}

// Raw 32-bit value of a pixel.
Uint32 raw(SDL_Surface *s, int x, int y) {
    Uint32 v;
    memcpy(&v, (Uint8 *)s->pixels + y * s->pitch + x * 4, sizeof v);
    return v;
}

SDL_Color colour(SDL_Surface *s, int x, int y) {
    SDL_Color c = {0, 0, 0, 0};
    SDL_GetRGB(raw(s, x, y), s->format, &c.r, &c.g, &c.b);
    return c;
}

// The brightest channel of a pixel.
int peak(SDL_Surface *s, int x, int y) {
    SDL_Color c = colour(s, x, y);
    return std::max(c.r, std::max(c.g, c.b));
}

// Brightest pixel in an inclusive rectangle.
int brightest(SDL_Surface *s, int x0, int y0, int x1, int y1) {
    int m = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            m = std::max(m, peak(s, x, y));
        }
    }
    return m;
}

const char *const block_names[11] = {
    "block_black.bmp", "block_yellow.bmp", "block_orange.bmp", "block_ltblue.bmp",
    "block_dblue.bmp", "block_purple.bmp", "block_pink.bmp",   "block_gray.bmp",
    "block_red.bmp",   "block_green.bmp",  "block_clear.bmp",
};

} // namespace

TEST(ArtPictures, EveryBmpIsUncompressed32BitInTheDisplayLayout) {
    struct Case {
        std::string name;
        int w, h; // 0: checked elsewhere
    };
    std::vector<Case> cases = {
        {"intro.bmp", 640, 480},
        {"start.bmp", 640, 480},
        {"gamebg.bmp", 640, 480},
        {"cursor.bmp", 0, 0},
    };
    for (const char *b : block_names) {
        cases.push_back({b, 32, 16});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file header: 32 bits per pixel, no compression (BI_RGB or BI_BITFIELDS).
        FILE *f = fopen(img(c.name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        unsigned char head[34] = {0};
        size_t got = fread(head, 1, sizeof head, f);
        fclose(f);
        ASSERT_EQ(got, sizeof head);
        EXPECT_EQ(head[0], 'B');
        EXPECT_EQ(head[1], 'M');
        EXPECT_EQ(head[28] | head[29] << 8, 32);
        unsigned compression = head[30] | head[31] << 8 | head[32] << 16 | unsigned(head[33]) << 24;
        EXPECT_TRUE(compression == 0 || compression == 3) << "compression " << compression;

        Picture p = load(c.name);
        ASSERT_NE(p, nullptr) << SDL_GetError();
        EXPECT_EQ(p->format->BitsPerPixel, 32);
        EXPECT_EQ(p->format->Rmask, 0xFF0000u);
        EXPECT_EQ(p->format->Gmask, 0xFF00u);
        EXPECT_EQ(p->format->Bmask, 0xFFu);
        EXPECT_EQ(p->format->Amask, 0u);
        if (c.w != 0) {
            EXPECT_EQ(p->w, c.w);
            EXPECT_EQ(p->h, c.h);
        }
    }
}

TEST(ArtPictures, IntroDissolvesIntoStartPixelForPixel) {
    Picture intro = load("intro.bmp"), start = load("start.bmp");
    ASSERT_NE(intro, nullptr);
    ASSERT_NE(start, nullptr);
    // The dissolve copies raw values between the two at the same coordinates.
    EXPECT_EQ(intro->w, start->w);
    EXPECT_EQ(intro->h, start->h);
    EXPECT_EQ(intro->pitch, start->pitch);
    EXPECT_EQ(intro->format->BytesPerPixel, start->format->BytesPerPixel);
    EXPECT_EQ(intro->format->Rmask, start->format->Rmask);
    EXPECT_EQ(intro->format->Gmask, start->format->Gmask);
    EXPECT_EQ(intro->format->Bmask, start->format->Bmask);
    EXPECT_EQ(intro->format->Amask, start->format->Amask);
    // And there is something to see change: most pixels differ.
    int differ = 0;
    for (int y = 0; y < intro->h; ++y) {
        for (int x = 0; x < intro->w; ++x) {
            differ += raw(intro.get(), x, y) != raw(start.get(), x, y);
        }
    }
    EXPECT_GT(differ, intro->w * intro->h / 2);
}

TEST(ArtPictures, TitleShowsAboveTheTextPanel) {
    // The options, credits and high-score screens cover y 82 to 451 of the
    // start picture with black; the title must stay readable above it.
    Picture start = load("start.bmp");
    ASSERT_NE(start, nullptr);
    int bright = 0;
    for (int y = 0; y < 82; ++y) {
        for (int x = 0; x < start->w; ++x) {
            bright += peak(start.get(), x, y) >= 200;
        }
    }
    EXPECT_GE(bright, 500);
}

TEST(ArtPictures, CursorIsAnArrowOnExactMagenta) {
    Picture cursor = load("cursor.bmp");
    ASSERT_NE(cursor, nullptr);
    SDL_Surface *c = cursor.get();
    EXPECT_LE(c->w, 56);
    EXPECT_LE(c->h, 56);
    Uint32 magenta = SDL_MapRGB(c->format, 255, 0, 255);
    const int corners[4][2] = {{0, 0}, {c->w - 1, 0}, {0, c->h - 1}, {c->w - 1, c->h - 1}};
    for (const auto &p : corners) {
        EXPECT_EQ(raw(c, p[0], p[1]), magenta) << "corner " << p[0] << "," << p[1];
    }

    // Blitted with the game's key, the corners vanish and the arrow remains.
    SDL_SetColorKey(c, SDL_SRCCOLORKEY, magenta);
    Picture back(SDL_CreateRGBSurface(SDL_SWSURFACE, c->w, c->h, 32, 0xFF0000, 0xFF00, 0xFF, 0));
    ASSERT_NE(back, nullptr);
    Uint32 grey = SDL_MapRGB(back->format, 50, 50, 50);
    SDL_FillRect(back.get(), nullptr, grey);
    SDL_BlitSurface(c, nullptr, back.get(), nullptr);
    int arrow = 0;
    for (int y = 0; y < c->h; ++y) {
        for (int x = 0; x < c->w; ++x) {
            Uint32 v = raw(back.get(), x, y);
            SDL_Color s = colour(back.get(), x, y);
            EXPECT_FALSE(s.r > 200 && s.g < 40 && s.b > 200) << "magenta left at " << x << "," << y;
            arrow += v != grey && peak(back.get(), x, y) >= 200;
        }
    }
    EXPECT_EQ(raw(back.get(), 0, 0), grey);
    EXPECT_GE(arrow, 40);
}

TEST(ArtPictures, BlocksDifferInColourAndInMark) {
    Picture blocks[10];
    for (int code = 1; code <= 9; ++code) {
        blocks[code] = load(block_names[code]);
        ASSERT_NE(blocks[code], nullptr) << block_names[code];
    }
    // Mean colour of each block.
    float mean[10][3] = {};
    for (int code = 1; code <= 9; ++code) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 32; ++x) {
                SDL_Color c = colour(blocks[code].get(), x, y);
                mean[code][0] += c.r / 512.0f;
                mean[code][1] += c.g / 512.0f;
                mean[code][2] += c.b / 512.0f;
            }
        }
    }
    // The mark: the pixels of the middle that stand out from the block's own
    // body. Compared as shapes, so they tell blocks apart without any colour.
    bool mark[10][10][16] = {};
    for (int code = 1; code <= 9; ++code) {
        SDL_Surface *b = blocks[code].get();
        for (int y = 3; y < 13; ++y) {
            for (int x = 8; x < 24; ++x) {
                SDL_Color c = colour(b, x, y);
                // Pale: the mark is lighter than the body in every channel.
                int least = std::min(c.r, std::min(c.g, c.b));
                mark[code][y - 3][x - 8] = least >= 150;
            }
        }
    }
    for (int a = 1; a <= 9; ++a) {
        int size = 0;
        for (auto &row : mark[a]) {
            for (bool m : row) {
                size += m;
            }
        }
        EXPECT_GE(size, 8) << block_names[a] << " has no visible mark";
        for (int b = a + 1; b <= 9; ++b) {
            float d = std::sqrt(std::pow(mean[a][0] - mean[b][0], 2.0f) +
                                std::pow(mean[a][1] - mean[b][1], 2.0f) +
                                std::pow(mean[a][2] - mean[b][2], 2.0f));
            EXPECT_GE(d, 40.0f) << block_names[a] << " and " << block_names[b] << " look alike";
            int differ = 0;
            for (int y = 0; y < 10; ++y) {
                for (int x = 0; x < 16; ++x) {
                    differ += mark[a][y][x] != mark[b][y][x];
                }
            }
            EXPECT_GE(differ, 10) << block_names[a] << " and " << block_names[b]
                                  << " have the same mark";
        }
    }
}

TEST(ArtPictures, GameBackgroundFramesTheBoardAndKeepsTextPlacesCalm) {
    Picture bg = load("gamebg.bmp");
    ASSERT_NE(bg, nullptr);
    SDL_Surface *s = bg.get();
    // Dark wells where blocks are drawn: the board and the preview.
    EXPECT_LE(brightest(s, 185, 95, 440, 366), 60);
    EXPECT_LE(brightest(s, 510, 200, 541, 247), 60);
    // A bright frame close around each: a lit pixel within 12 pixels
    // outside every side, at the middle of the side.
    struct Frame {
        const char *what;
        int x0, y0, x1, y1;
    };
    const Frame frames[] = {{"board", 185, 95, 440, 366}, {"preview", 510, 200, 541, 247}};
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.what);
        int mx = (f.x0 + f.x1) / 2, my = (f.y0 + f.y1) / 2;
        EXPECT_GE(brightest(s, mx, f.y0 - 12, mx, f.y0 - 1), 150) << "top";
        EXPECT_GE(brightest(s, mx, f.y1 + 1, mx, f.y1 + 12), 150) << "bottom";
        EXPECT_GE(brightest(s, f.x0 - 12, my, f.x0 - 1, my), 150) << "left";
        EXPECT_GE(brightest(s, f.x1 + 1, my, f.x1 + 12, my), 150) << "right";
    }
    // Calm, dark places under the score line and the pause line.
    struct Area {
        const char *what;
        int x0, y0, x1, y1;
    };
    const Area areas[] = {{"score line", 200, 60, 430, 78}, {"pause line", 20, 20, 330, 38}};
    for (const Area &a : areas) {
        SCOPED_TRACE(a.what);
        int lo = 255, hi = 0;
        for (int y = a.y0; y <= a.y1; ++y) {
            for (int x = a.x0; x <= a.x1; ++x) {
                lo = std::min(lo, peak(s, x, y));
                hi = std::max(hi, peak(s, x, y));
            }
        }
        EXPECT_LE(hi, 60);
        EXPECT_LE(hi - lo, 25);
    }
}
