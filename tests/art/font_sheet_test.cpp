// The font sheet: a marker row of magenta runs over glyphs 33 to 126, and
// transparent pixels the font module and both SDL runtimes agree on.
#include "font/SFont.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Freer {
    void operator()(SDL_Surface *s) const { SDL_FreeSurface(s); }
};
using Picture = std::unique_ptr<SDL_Surface, Freer>;

std::string sheet_path() {
    return std::string(ZELVO_SOURCE_DIR) + "/img/SmallNeon.png";
}

// Raw value of a pixel of any depth the loader may give.
Uint32 raw(SDL_Surface *s, int x, int y) {
    Uint8 *p = (Uint8 *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1:
        return *p;
    case 2: {
        Uint16 v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    case 3:
        return SDL_MapRGB(s->format, p[0], p[1], p[2]); // layout fixed by the masks
    default: {
        Uint32 v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    }
}

// Marker runs of row 0 as [first, end) column pairs.
std::vector<std::pair<int, int>> marker_runs(SDL_Surface *s) {
    Uint32 magenta = SDL_MapRGB(s->format, 255, 0, 255);
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < s->w;) {
        if (raw(s, x, 0) != magenta) {
            ++x;
            continue;
        }
        int first = x;
        while (x < s->w && raw(s, x, 0) == magenta) {
            ++x;
        }
        runs.push_back({first, x});
    }
    return runs;
}

class FontSheet : public testing::Test {
protected:
    void SetUp() override {
        sheet.reset(IMG_Load(sheet_path().c_str()));
        ASSERT_NE(sheet, nullptr) << IMG_GetError();
        SDL_LockSurface(sheet.get());
        runs = marker_runs(sheet.get());
        key = raw(sheet.get(), 0, sheet->h - 1);
    }
    void TearDown() override {
        if (sheet != nullptr) {
            SDL_UnlockSurface(sheet.get());
        }
    }

    Picture sheet;
    std::vector<std::pair<int, int>> runs;
    Uint32 key = 0;
};

} // namespace

TEST_F(FontSheet, HoldsGlyphs33To126AtMost18High) {
    EXPECT_GE(runs.size(), 95u) << "94 glyphs need 95 marker runs";
    EXPECT_LE(sheet->h, 19);
    EXPECT_GE(sheet->h, 8);
    EXPECT_NE(key, SDL_MapRGB(sheet->format, 255, 0, 255)) << "bottom-left pixel is a marker";
}

TEST_F(FontSheet, EveryGlyphHasInkAndMarkerColumnsAreTransparent) {
    SDL_Surface *s = sheet.get();
    ASSERT_GE(runs.size(), 95u);
    // Half of each neighbouring marker run is blitted with a glyph, so the
    // marker columns below row 0 must be transparent.
    for (const auto &run : runs) {
        for (int x = run.first; x < run.second; ++x) {
            for (int y = 1; y < s->h; ++y) {
                ASSERT_EQ(raw(s, x, y), key) << "marker column " << x << ", row " << y;
            }
        }
    }
    for (size_t k = 0; k + 1 < 95; ++k) {
        int ink = 0;
        for (int x = runs[k].second; x < runs[k + 1].first; ++x) {
            for (int y = 1; y < s->h; ++y) {
                ink += raw(s, x, y) != key;
            }
        }
        EXPECT_GE(ink, 3) << "glyph for character " << char(33 + k) << " is empty";
    }
}

TEST_F(FontSheet, ExclamationMarkIsAsNarrowAsASpace) {
    // The space advances by the width of "!", so "!" must not be a wide glyph.
    ASSERT_GE(runs.size(), 95u);
    auto width = [&](char c) {
        return runs[size_t(c - 33) + 1].first - runs[size_t(c - 33)].second;
    };
    EXPECT_GE(width('!'), 3);
    EXPECT_LT(width('!'), width('n'));
    EXPECT_LT(width('!'), width('o'));
}

TEST_F(FontSheet, TransparentPixelsAllEqualTheKeyAndNoVisiblePixelMatchesIt) {
    // With alpha, SDL 1.2 blends by alpha; SDL 2 based runtimes also drop
    // pixels whose colour equals the key. Both agree only when every fully
    // transparent pixel is the key and no visible pixel has the key's colour.
    SDL_Surface *s = sheet.get();
    Uint8 kr, kg, kb, ka;
    SDL_GetRGBA(key, s->format, &kr, &kg, &kb, &ka);
    ASSERT_NE(s->format->Amask, 0u) << "the soft glow needs an alpha channel";
    EXPECT_EQ(ka, 0) << "the key pixel is not transparent";
    for (int y = 1; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            Uint32 v = raw(s, x, y);
            Uint8 r, g, b, a;
            SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
            if (a == 0) {
                ASSERT_EQ(v, key) << "transparent pixel (" << x << ", " << y << ")";
            } else {
                ASSERT_FALSE(r == kr && g == kg && b == kb)
                    << "visible pixel (" << x << ", " << y << ") has the key's colour";
            }
        }
    }
}

TEST(FontModule, AcceptsTheSheet) {
    SFont_Face *face = SFont_InitFont(IMG_Load(sheet_path().c_str()));
    ASSERT_NE(face, nullptr);
    EXPECT_GE(face->markCount, 190);
    EXPECT_LE(SFont_LineHeight(face), 18);
    SFont_FreeFont(face);
}
