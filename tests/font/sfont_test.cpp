// The bitmap font: reading the marker row, measuring, and where glyphs land.
//
// Font pictures are drawn here from a one-line description of their marker
// row, in the two layouts a font file loads as: 24-bit RGB with a colour key
// and 32-bit RGBA whose transparent pixels have alpha 0.
#include "font/SFont.h"
#include "shell/kd.h"
#include "tests/support/surfaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Depth { Rgb24, Rgba32 };

const Depth kDepths[] = {Depth::Rgb24, Depth::Rgba32};

const char *depth_name(Depth depth) {
    return depth == Depth::Rgb24 ? "24-bit RGB" : "32-bit RGBA";
}

// Colours of the test pictures, and the letter each one reads back as.
struct Colour {
    char letter;
    Uint8 r, g, b;
};
const Colour kBackground = {'.', 0, 0, 0}; // the target before drawing
const Colour kFirst = {'F', 255, 255, 0};  // a glyph's own first column
const Colour kInk = {'I', 0, 255, 0};      // a glyph's other columns
const Colour kHalo = {'H', 255, 0, 0};     // under marker runs, in "halo" pictures
const Colour kKey = {'k', 0, 0, 96};       // the transparent colour
const Colour kReadable[] = {kBackground, kFirst, kInk, kHalo, kKey};

// The Example font: "!" is 5 columns wide after a run of 2, the double quote
// 4 wide after a run of 3, and the picture ends with a run of 2.
const char *const kExampleRow = "MM.....MMM....MM";

// A row of marker runs and glyph gaps of the given widths, marker run first.
std::string row_of(const std::vector<int> &widths) {
    std::string row;
    for (size_t i = 0; i < widths.size(); i++) {
        row.append(widths[i], i % 2 == 0 ? 'M' : '.');
    }
    return row;
}

Uint32 map(SDL_Surface *s, const Colour &c, Uint8 alpha = 255) {
    return SDL_MapRGBA(s->format, c.r, c.g, c.b, alpha);
}

// A font picture whose row 0 is `row`: 'M' a marker pixel, 'm' a magenta that
// must not count as one (half transparent in RGBA, blue 254 in RGB), '.' any
// other column. Below it, each gap's first column is kFirst and the rest kInk;
// marker columns hold the transparent colour, or kHalo when `halo` is set, so
// that a test can see how much of the runs a glyph carries. The bottom row is
// all transparent, which makes the bottom-left pixel the key.
SDL_Surface *make_font_picture(Depth depth, const std::string &row, int height = 4,
                               bool halo = false) {
    int w = static_cast<int>(row.size());
    SDL_Surface *s =
        depth == Depth::Rgb24
            ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, height, 24, 0xFF0000, 0xFF00, 0xFF, 0)
            : SDL_CreateRGBSurface(SDL_SWSURFACE, w, height, 32, 0xFF0000, 0xFF00, 0xFF,
                                   0xFF000000);
    if (s == nullptr || height < 1) {
        return s;
    }
    Uint32 key = map(s, kKey, 0);
    Uint32 magenta = SDL_MapRGB(s->format, 255, 0, 255);
    Uint32 not_magenta = depth == Depth::Rgb24 ? SDL_MapRGB(s->format, 255, 0, 254)
                                               : SDL_MapRGBA(s->format, 255, 0, 255, 128);
    for (int x = 0; x < w; x++) {
        char c = row[x];
        setpixel(s, x, 0, c == 'M' ? magenta : c == 'm' ? not_magenta : key);
        Uint32 body;
        if (c == 'M') {
            body = halo ? map(s, kHalo) : key;
        } else {
            body = x == 0 || row[x - 1] == 'M' ? map(s, kFirst) : map(s, kInk);
        }
        for (int y = 1; y < height - 1; y++) {
            setpixel(s, x, y, body);
        }
        if (height > 1) {
            setpixel(s, x, height - 1, key);
        }
    }
    return s;
}

// Owns a font record for the length of a test.
struct FaceDeleter {
    void operator()(SFont_Face *face) const { SFont_FreeFont(face); }
};
using FacePtr = std::unique_ptr<SFont_Face, FaceDeleter>;

FacePtr make_font(Depth depth, const std::string &row, int height = 4, bool halo = false) {
    return FacePtr(SFont_InitFont(make_font_picture(depth, row, height, halo)));
}

std::vector<int> marks_of(const SFont_Face *face) {
    return std::vector<int>(face->marks, face->marks + face->markCount);
}

// One row of `target` as letters of kReadable ('?' for anything else); an
// alpha blit may round a colour by a step, so the nearest colour wins.
std::string read_row(SDL_Surface *target, int y) {
    std::string out;
    for (int x = 0; x < target->w; x++) {
        Uint8 r, g, b;
        SDL_GetRGB(getpixel(target, x, y), target->format, &r, &g, &b);
        char letter = '?';
        for (const Colour &c : kReadable) {
            if (abs(r - c.r) <= 2 && abs(g - c.g) <= 2 && abs(b - c.b) <= 2) {
                letter = c.letter;
            }
        }
        out += letter;
    }
    return out;
}

std::vector<std::string> read_rows(SDL_Surface *target) {
    std::vector<std::string> rows;
    for (int y = 0; y < target->h; y++) {
        rows.push_back(read_row(target, y));
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Making a font

TEST(SFontInit, NullPictureGivesNoFont) {
    EXPECT_EQ(nullptr, SFont_InitFont(nullptr));
}

TEST(SFontInit, ExampleFontReadsItsRunsHeightAndKey) {
    for (Depth depth : kDepths) {
        SCOPED_TRACE(depth_name(depth));
        FacePtr face = make_font(depth, kExampleRow, 6);
        ASSERT_NE(nullptr, face);
        EXPECT_EQ((std::vector<int>{0, 2, 7, 10, 14, 16}), marks_of(face.get()));
        EXPECT_EQ(6, face->markCount);
        EXPECT_EQ(5, SFont_LineHeight(face.get()));
        EXPECT_TRUE(face->sheet->flags & SDL_SRCCOLORKEY);
        EXPECT_EQ(map(face->sheet, kKey, 0), face->sheet->format->colorkey);
    }
}

TEST(SFontInit, MarkerRowsGiveTheirRuns) {
    struct Case {
        const char *what;
        std::string row;
        std::vector<int> marks;
    };
    const Case cases[] = {
        {"the example row", kExampleRow, {0, 2, 7, 10, 14, 16}},
        {"built from widths", row_of({1, 3, 4, 2, 1}), {0, 1, 4, 8, 10, 11}},
        {"a run reaching the right edge ends at the width", "..MM...MM", {2, 4, 7, 9}},
        {"one-column runs and glyphs", "M.M.M", {0, 1, 2, 3, 4, 5}},
        {"columns before the first run belong to no glyph", "...M..M.", {3, 4, 6, 7}},
        {"a magenta that is not exact is part of the glyph", "MM..m..MM", {0, 2, 7, 9}},
    };
    for (Depth depth : kDepths) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(depth_name(depth)) + ": " + c.what + " " + c.row);
            FacePtr face = make_font(depth, c.row);
            ASSERT_NE(nullptr, face);
            EXPECT_EQ(c.marks, marks_of(face.get()));
        }
    }
}

TEST(SFontInit, PictureWithFewerThanTwoRunsGivesNoFontAndIsFreed) {
    struct Case {
        const char *what;
        std::string row;
        int height;
    };
    const Case cases[] = {
        {"no columns", "", 4},        {"no rows", "M..M", 0},
        {"no markers", ".......", 4}, {"only near-magenta", "mm..mm", 4},
        {"all one run", "MMMM", 4},   {"one run between glyph columns", "..MM..", 4},
    };
    for (Depth depth : kDepths) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(depth_name(depth)) + ": " + c.what);
            SDL_Surface *picture = make_font_picture(depth, c.row, c.height);
            ASSERT_NE(nullptr, picture);
            // Hold a reference of our own, so that the font's free can be seen.
            picture->refcount++;
            EXPECT_EQ(nullptr, SFont_InitFont(picture));
            EXPECT_EQ(1, picture->refcount) << "the picture was not freed";
            SDL_FreeSurface(picture);
        }
    }
}

TEST(SFontInit, KeepsTheFirst256RunsAndIgnoresTheRest) {
    // 300 one-column runs around glyphs 1 to 4 columns wide.
    std::vector<int> widths;
    for (int k = 0; k < 300; k++) {
        widths.push_back(1);
        widths.push_back(1 + k % 4);
    }
    widths.pop_back();
    std::string row = row_of(widths);
    for (Depth depth : kDepths) {
        SCOPED_TRACE(depth_name(depth));
        FacePtr face = make_font(depth, row);
        ASSERT_NE(nullptr, face);
        ASSERT_EQ(512, face->markCount);
        // Run k starts after k runs and glyphs 0 to k - 1.
        int run255 = 255;
        for (int k = 0; k < 255; k++) {
            run255 += 1 + k % 4;
        }
        EXPECT_EQ(run255, face->marks[510]);
        EXPECT_EQ(run255 + 1, face->marks[511]);
        // Bytes above 126 are glyphs too: 127 is glyph 94, 255 is glyph 222.
        EXPECT_EQ(1 + 94 % 4, SFont_MeasureText(face.get(), "\x7f"));
        EXPECT_EQ(1 + 222 % 4, SFont_MeasureText(face.get(), "\xff"));
        EXPECT_EQ(1, SFont_MeasureText(face.get(), " "));
    }
}

TEST(SFontFree, FreesThePicture) {
    SDL_Surface *picture = make_font_picture(Depth::Rgb24, kExampleRow);
    ASSERT_NE(nullptr, picture);
    picture->refcount++;
    SFont_Face *face = SFont_InitFont(picture);
    ASSERT_NE(nullptr, face);
    EXPECT_EQ(2, picture->refcount);
    SFont_FreeFont(face);
    EXPECT_EQ(1, picture->refcount);
    SDL_FreeSurface(picture);
}

// ---------------------------------------------------------------------------
// Measuring

TEST(SFontMeasure, SumsTheAdvancesWithoutAnyEdge) {
    struct Case {
        const char *text;
        int width;
    };
    const std::string hundred(100, '!');
    const Case cases[] = {
        {nullptr, 0}, {"", 0},         {"!", 5},
        {"\"", 4},    {" ", 5}, // a space is as wide as "!"
        {"#", 5},               // so is a character the picture lacks
        {"\n", 5},              // and a control code
        {"\x80", 5},            // and a byte above 126 without a glyph
        {"\xff", 5},  {"!\" #\"", 23}, {hundred.c_str(), 500},
    };
    for (Depth depth : kDepths) {
        FacePtr face = make_font(depth, kExampleRow);
        ASSERT_NE(nullptr, face);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(depth_name(depth)) + ": \"" +
                         (c.text ? std::string(c.text).substr(0, 10) : "(null)") + "\"");
            EXPECT_EQ(c.width, SFont_MeasureText(face.get(), c.text));
        }
    }
}

// ---------------------------------------------------------------------------
// Writing: glyph row 1 of the example font read back from a 12-column target.

TEST(SFontWrite, GlyphsLandOnThePen) {
    struct Case {
        const char *what;
        const char *text;
        int x;
        bool halo;
        const char *row; // target row 0 after writing at y 0
    };
    // "!" and then enough spaces to carry the pen round the 16-bit coordinate
    // to column 2, where a double quote would show if the text went on.
    const std::string round_the_clock = "!" + std::string(13107, ' ') + "\"";
    const Case cases[] = {
        {"first own column on the pen", "!", 0, false, "FIIII......."},
        {"half of an odd run rounds toward the glyph", "\"", 3, false, "...FIII....."},
        {"glyphs follow by their own width", "!\"!", 0, false, "FIIIIFIIIFII"},
        {"a space advances by glyph 0", " !", 0, false, ".....FIIII.."},
        {"a missing glyph advances like a space", "#!", 0, false, ".....FIIII.."},
        {"a line feed advances like a space", "\n!", 0, false, ".....FIIII.."},
        {"byte 127 without a glyph", "\x7f!", 0, false, ".....FIIII.."},
        {"byte 255 without a glyph", "\xff!", 0, false, ".....FIIII.."},
        {"null text", nullptr, 0, false, "............"},
        {"empty text", "", 0, false, "............"},
        {"last column at the right edge", "!", 7, false, ".......FIIII"},
        {"partly left of column 0", "!", -2, false, "III........."},
        {"wholly left of column 0", "!", -5, false, "............"},
        {"left of column 0 an odd run shifts right", "\"", -1, false, "FIII........"},
        {"a glyph carries half of each run", "!", 0, true, "FIIIIH......"},
        {"half of a 3-column run is 2 before, 1 after", "\"", 3, true, ".HHFIIIH...."},
        {"a pen on the right edge is still drawn", "!", 12, true, "...........H"},
        {"a pen past the right edge draws nothing", "\"", 13, true, "............"},
        {"far past the edge nothing wraps round", "!", 65536 + 2, false, "............"},
        {"the text stops once the pen passes the edge", round_the_clock.c_str(), 0, false,
         "FIIII......."},
    };
    for (Depth depth : kDepths) {
        FacePtr plain = make_font(depth, kExampleRow);
        FacePtr halo = make_font(depth, kExampleRow, 4, true);
        ASSERT_NE(nullptr, plain);
        ASSERT_NE(nullptr, halo);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(depth_name(depth)) + ": " + c.what);
            SurfacePtr target = make_rgb32(12, 4);
            SFont_Write(target.get(), c.halo ? halo.get() : plain.get(), c.x, 0, c.text);
            EXPECT_EQ(c.row, read_row(target.get(), 0));
        }
    }
}

TEST(SFontWrite, RowOneOfThePictureLandsOnY) {
    struct Case {
        int y;
        std::vector<std::string> rows;
    };
    // Glyph rows: ink, ink, transparent.
    const Case cases[] = {
        {1, {"............", "FIIIIFIIII..", "FIIIIFIIII..", "............"}},
        {-1, {"FIIIIFIIII..", "............", "............", "............"}},
        {3, {"............", "............", "............", "FIIIIFIIII.."}},
    };
    for (Depth depth : kDepths) {
        FacePtr face = make_font(depth, kExampleRow);
        ASSERT_NE(nullptr, face);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(depth_name(depth)) + ": y " + std::to_string(c.y));
            SurfacePtr target = make_rgb32(12, 4);
            SFont_Write(target.get(), face.get(), 0, c.y, "!!");
            EXPECT_EQ(c.rows, read_rows(target.get()));
        }
    }
}

TEST(SFontWrite, CentredTextStartsHalfItsWidthLeftOfTheMiddle) {
    struct Case {
        const char *what;
        int width;
        const char *text;
        const char *row;
    };
    const Case cases[] = {
        {"narrower than the target", 12, "!", "....FIIII..."},
        {"odd target width", 11, "!", "...FIIII..."},
        {"wider than the target starts left of it", 12, "!\"!\"", "IIFIIIFIIIIF"},
        {"empty text", 12, "", "............"},
    };
    for (Depth depth : kDepths) {
        FacePtr face = make_font(depth, kExampleRow);
        ASSERT_NE(nullptr, face);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(depth_name(depth)) + ": " + c.what);
            SurfacePtr target = make_rgb32(c.width, 4);
            SFont_WriteCentred(target.get(), face.get(), 0, c.text);
            EXPECT_EQ(c.row, read_row(target.get(), 0));
        }
    }
}

TEST(SFontWrite, BytesAbove126DrawTheirGlyphs) {
    // 224 glyphs of 2 columns between single-column runs: glyph 94 is byte 127,
    // glyph 222 is byte 255.
    std::vector<int> widths;
    for (int k = 0; k < 224; k++) {
        widths.push_back(1);
        widths.push_back(2);
    }
    widths.push_back(1);
    for (Depth depth : kDepths) {
        SCOPED_TRACE(depth_name(depth));
        FacePtr face = make_font(depth, row_of(widths));
        ASSERT_NE(nullptr, face);
        SurfacePtr target = make_rgb32(8, 4);
        SFont_Write(target.get(), face.get(), 1, 0, "\x7f\xff\x80");
        EXPECT_EQ(".FIFIFI.", read_row(target.get(), 0));
    }
}

} // namespace
