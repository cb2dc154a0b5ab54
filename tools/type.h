// Type: glyph shapes from a TrueType face through FreeType, as coverage masks.
#ifndef ZELVO_TOOLS_TYPE_H
#define ZELVO_TOOLS_TYPE_H

#include "raster.h"

#include <string>

struct FT_LibraryRec_;
struct FT_FaceRec_;

// One rendered glyph: its coverage and where it sits against the pen.
struct Glyph {
    Mask ink;    // coverage, ink.w x ink.h pixels
    int left;    // pen x to the first ink column
    int top;     // baseline to the first ink row, upwards
    int advance; // pen step to the next glyph, pixels
};

class Typeface {
public:
    // Opens the face at `path`; stops the program when it cannot.
    explicit Typeface(const std::string &path);
    ~Typeface();
    Typeface(const Typeface &) = delete;
    Typeface &operator=(const Typeface &) = delete;

    // The hinted glyph for a Unicode code point at a pixel size.
    Glyph glyph(unsigned code, int size);

    // Ink extent of a UTF-8 line set with the pen at x 0 on baseline 0:
    // first and last ink column, highest and lowest ink row (y grows down).
    struct Extent {
        int x0, x1, y0, y1;
    };
    Extent extent(const std::string &text, int size, int tracking = 0);

    // Coverage of a UTF-8 line on a w x h mask, pen at (x, baseline).
    Mask line(int w, int h, const std::string &text, int size, int x, int baseline,
              int tracking = 0);

private:
    FT_LibraryRec_ *library_ = nullptr;
    FT_FaceRec_ *face_ = nullptr;
};

// Code points of a UTF-8 text.
std::vector<unsigned> codepoints(const std::string &text);

#endif
