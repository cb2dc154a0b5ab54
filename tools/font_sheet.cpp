// Font sheet: the game's bitmap font, glyphs 33 to 126 side by side between
// magenta markers, each a pale core in a soft cyan glow.
//
// The sheet is RGBA. SDL 1.2 blends such a picture by its alpha and ignores
// the colour key the font module sets; SDL 2 based runtimes drop key-coloured
// pixels first and then blend. Both draw the same when every fully
// transparent pixel is exactly 0, 0, 0, 0 (the bottom-left pixel, the key)
// and no visible pixel is black.
#include "art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const int size = 14;    // pixel size of the face
const int height = 19;  // marker row plus 18 rows of glyphs
const int marker = 2;   // columns per marker run; half of one is blitted with a glyph
const int pad = 1;      // room for the glow on each side of the ink; the rest is trimmed
const int tracking = 0; // extra pen step between glyphs

const Rgb core = rgb(235, 252, 255);
const Rgb glow = rgb(40, 200, 255);

// One glyph cell: its own columns and their pixels.
struct Cell {
    int width;
    Canvas pixels;
};

Cell cell_for(Typeface &face, unsigned code, int baseline, int width_wanted) {
    Glyph g = face.glyph(code, size);
    // Own columns: the pen step, widened where ink and glow reach past it.
    int first = std::min(0, g.left - pad);
    int last = std::max(g.advance + tracking, g.left + g.ink.w + pad);
    int width = last - first;
    int shift = -first;
    if (width_wanted > 0) {
        // A set width (the "!"): the ink centred, its glow trimmed to fit.
        width = width_wanted;
        shift = (width - g.ink.w) / 2 - g.left;
        if (g.ink.w + 2 > width) {
            fprintf(stderr, "zelvo_art: glyph %u is wider than its set width\n", code);
            exit(1);
        }
    }

    // The ink on a margin wide enough for its whole glow, cut to the cell below.
    const int m = 4;
    Mask ink(width + 2 * m, height);
    for (int y = 0; y < g.ink.h; ++y) {
        for (int x = 0; x < g.ink.w; ++x) {
            int tx = shift + g.left + x, ty = baseline - g.top + y;
            if (ty < 1 || ty >= height) {
                fprintf(stderr, "zelvo_art: glyph %u leaves the font sheet\n", code);
                exit(1);
            }
            ink.at(m + tx, ty) = g.ink.at(x, y);
        }
    }
    Mask halo = blur(ink, 0.9f);

    // Straight-alpha composite of the core over its glow; row 0 stays empty.
    Canvas c(width, height);
    for (int y = 1; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float a_core = ink.at(m + x, y);
            float a_glow = std::min(1.0f, halo.at(m + x, y) * 1.6f) * 0.7f * (1 - a_core);
            float a = a_core + a_glow;
            if (a <= 0) {
                continue;
            }
            c.at(x, y) = {core.r * a_core + glow.r * a_glow, core.g * a_core + glow.g * a_glow,
                          core.b * a_core + glow.b * a_glow, a};
        }
    }
    return {width, c};
}

} // namespace

Canvas font_sheet(Typeface &face) {
    // Baseline: as low as the deepest descender allows, so tall glyphs keep
    // their room above.
    int deepest = 0;
    for (unsigned code = 33; code <= 126; ++code) {
        Glyph g = face.glyph(code, size);
        deepest = std::max(deepest, g.ink.h - g.top);
    }
    int baseline = height - 1 - deepest;

    // "!" stands in for the space, so it is made as wide as a space: the
    // face's space plus the column every glyph's glow adds.
    int space = face.glyph(' ', size).advance + tracking + 1;

    std::vector<Cell> cells;
    int total = marker;
    for (unsigned code = 33; code <= 126; ++code) {
        cells.push_back(cell_for(face, code, baseline, code == '!' ? space : 0));
        total += cells.back().width + marker;
    }

    Canvas sheet(total, height);
    int x = 0;
    auto mark = [&](int at) {
        for (int i = 0; i < marker; ++i) {
            sheet.at(at + i, 0) = {1, 0, 1, 1};
        }
    };
    mark(x);
    x += marker;
    for (const Cell &cell : cells) {
        sheet.place(cell.pixels, x, 0);
        x += cell.width;
        mark(x);
        x += marker;
    }
    return sheet;
}
