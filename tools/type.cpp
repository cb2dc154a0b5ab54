// Type: FreeType glyphs as masks.
#include "type.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The library must be up before the face can open, and || keeps that order. Since a failure ends
// the program, the other methods use face_ without checking it. Index 0 takes the first face in
// the file.
Typeface::Typeface(const std::string &path) {
    if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
        fprintf(stderr, "zelvo_art: cannot open the typeface %s\n", path.c_str());
        exit(1);
    }
}

// The face goes first because it belongs to the library, which frees its remaining faces when it
// closes.
Typeface::~Typeface() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
}

Glyph Typeface::glyph(unsigned code, int size) {
    // The face keeps one current size, so it is set again on every call; width 0 means the same as
    // the height.
    FT_Set_Pixel_Sizes(face_, 0, FT_UInt(size));
    if (FT_Load_Char(face_, code, FT_LOAD_RENDER) != 0) {
        fprintf(stderr, "zelvo_art: no glyph for U+%04X\n", code);
        exit(1);
    }
    // The slot is reused by the next load, so the pixels are copied out into the Glyph.
    FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    Glyph g;
    g.ink = Mask(int(bm.width), int(bm.rows));
    for (int y = 0; y < int(bm.rows); ++y) {
        for (int x = 0; x < int(bm.width); ++x) {
            g.ink.at(x, y) = bm.buffer[y * bm.pitch + x] / 255.0f;
        }
    }
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // The advance is in 64ths of a pixel, and adding 32 rounds to the nearest: 544 (8.5 pixels)
    // gives 9.
    g.advance = int((slot->advance.x + 32) >> 6);
    return g;
}

Typeface::Extent Typeface::extent(const std::string &text, int size, int tracking) {
    // Starts inside out so that the first inked glyph sets every edge; a text without ink returns
    // these values unchanged.
    Extent e{1 << 20, -(1 << 20), 1 << 20, -(1 << 20)};
    int pen = 0;
    for (unsigned code : codepoints(text)) {
        Glyph g = glyph(code, size);
        if (g.ink.w > 0 && g.ink.h > 0) {
            e.x0 = std::min(e.x0, pen + g.left);
            e.x1 = std::max(e.x1, pen + g.left + g.ink.w - 1);
            // A glyph with top 10 and 12 rows covers rows -10 to 1.
            e.y0 = std::min(e.y0, -g.top);
            e.y1 = std::max(e.y1, -g.top + g.ink.h - 1);
        }
        pen += g.advance + tracking;
    }
    return e;
}

Mask Typeface::line(int w, int h, const std::string &text, int size, int x, int baseline,
                    int tracking) {
    Mask m(w, h);
    int pen = x;
    for (unsigned code : codepoints(text)) {
        Glyph g = glyph(code, size);
        for (int y = 0; y < g.ink.h; ++y) {
            for (int i = 0; i < g.ink.w; ++i) {
                int tx = pen + g.left + i, ty = baseline - g.top + y;
                if (tx >= 0 && ty >= 0 && tx < w && ty < h) {
                    // Neighbouring glyphs may share pixels, so coverage adds up, capped at 1.
                    m.at(tx, ty) = std::min(1.0f, m.at(tx, ty) + g.ink.at(i, y));
                }
            }
        }
        // The same step as in extent(), so its result shifted by (x, baseline) is where this ink
        // lands.
        pen += g.advance + tracking;
    }
    return m;
}

std::vector<unsigned> codepoints(const std::string &text) {
    std::vector<unsigned> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Keeps the lead byte's payload bits: E2 86 90 has two extra bytes, so the mask is 0x0F,
        // and 2, 6, 0x10 join to U+2190.
        unsigned code = extra == 0 ? c : c & (0x3Fu >> extra);
        for (int k = 1; k <= extra && i + size_t(k) < text.size(); ++k) {
            code = (code << 6) | ((unsigned char)text[i + size_t(k)] & 0x3Fu);
        }
        out.push_back(code);
        i += size_t(extra) + 1;
    }
    return out;
}
