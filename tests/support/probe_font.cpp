// The probe font and the text reader.
#include "tests/support/probe_font.h"
#include "font/SFont.h"

namespace {

// Eight rows hold one bit each of a character code, row n carrying bit n: 'A' is 65, so its bit
// column is white in rows 0 and 6. The sheet and read_text share these constants and must keep to
// one layout.
const int GLYPH_ROWS = 8;  // drawn rows of the probe font
const int FIRST_CODE = 33; // first character with a glyph
const int LAST_CODE = 126; // last character with a glyph
const int ADVANCE = 3;     // pixels per character, blanks included

} // namespace

SDL_Surface *make_probe_sheet() {
    int glyphs = LAST_CODE - FIRST_CODE + 1;
    // One marker column comes first, then three glyph columns and a marker per character: 94
    // characters give 1 + 94 * 4 = 377 columns.
    int w = 1 + glyphs * (ADVANCE + 1);
    SDL_Surface *sheet =
        SDL_CreateRGBSurface(SDL_SWSURFACE, w, GLYPH_ROWS + 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    Uint32 key = SDL_MapRGB(sheet->format, 1, 2, 3);
    Uint32 marker = SDL_MapRGB(sheet->format, 255, 0, 255);
    Uint32 white = SDL_MapRGB(sheet->format, 255, 255, 255);
    SDL_FillRect(sheet, nullptr, key);
    for (int k = 0; k < glyphs; ++k) {
        int left = 1 + k * (ADVANCE + 1);
        int code = FIRST_CODE + k;
        setpixel(sheet, left - 1, 0, marker);
        for (int bit = 0; bit < GLYPH_ROWS; ++bit) {
            // The solid column tells a glyph from a blank; the third column stays empty.
            setpixel(sheet, left, 1 + bit, white);
            if (code & (1 << bit)) {
                setpixel(sheet, left + 1, 1 + bit, white);
            }
        }
    }
    // The loop only puts markers to the left of glyphs, so the last glyph needs this one to close
    // it.
    setpixel(sheet, w - 1, 0, marker);
    return sheet;
}

SFont_Face *make_probe_font() {
    return SFont_InitFont(make_probe_sheet());
}

void use_probe_font() {
    font.hwnd = &kdhwnd;
    font.sfont = make_probe_font();
    // ASSERT_NE returns from this function alone, which must therefore stay void; the caller runs
    // on after a failure.
    ASSERT_NE(font.sfont, nullptr) << "the font module refused the probe font";
}

// Pixel values depend on the surface's format, so colours are mapped for the display and not taken
// from the sheet.
Uint32 display_rgb(int r, int g, int b) {
    return SDL_MapRGB(kdhwnd.surface->format, static_cast<Uint8>(r), static_cast<Uint8>(g),
                      static_cast<Uint8>(b));
}

Uint32 display_pixel(int x, int y) {
    return getpixel(kdhwnd.surface, x, y);
}

bool white_at(int x, int y) {
    return display_pixel(x, y) == display_rgb(255, 255, 255);
}

// Undoes make_probe_sheet: a white pixel at the pen means a glyph, and the column beside it gives
// the code. White in rows 0 and 5 reads as 1 + 32 = 33, '!'. The result has `count` characters
// even when some lie off the display.
std::string read_text(int x, int y, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        int pen = x + static_cast<int>(i) * ADVANCE;
        // Nothing is read past the display's edges.
        bool inside = pen >= 0 && pen + 1 < kdhwnd.surface->w && y >= 0 &&
                      y + GLYPH_ROWS <= kdhwnd.surface->h;
        if (!inside || !white_at(pen, y)) {
            text += ' ';
            continue;
        }
        int code = 0;
        for (int bit = 0; bit < GLYPH_ROWS; ++bit) {
            if (white_at(pen + 1, y + bit)) {
                code |= 1 << bit;
            }
        }
        text += static_cast<char>(code);
    }
    return text;
}

std::string shown(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        // Without the cast, bytes above 127 would be negative where char is signed, and would turn
        // into blanks.
        if (static_cast<unsigned char>(c) < FIRST_CODE) {
            c = ' ';
        }
    }
    return out;
}

testing::AssertionResult shows(const TextLine &line) {
    std::string expected = shown(line.text) + " ";
    std::string read = read_text(line.x, line.y, expected.size());
    if (read == expected) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "at (" << line.x << ", " << line.y << ") expected \""
                                       << expected << "\", read \"" << read << "\"";
}

int white_outside(const std::vector<TextLine> &lines) {
    int stray = 0;
    for (int y = 0; y < kdhwnd.surface->h; ++y) {
        for (int x = 0; x < kdhwnd.surface->w; ++x) {
            if (!white_at(x, y)) {
                continue;
            }
            bool covered = false;
            for (const TextLine &line : lines) {
                // Blanks count towards the width, and an empty line covers nothing.
                int width = ADVANCE * static_cast<int>(line.text.size());
                covered = covered || (x >= line.x && x < line.x + width && y >= line.y &&
                                      y < line.y + GLYPH_ROWS);
            }
            stray += !covered;
        }
    }
    return stray;
}
