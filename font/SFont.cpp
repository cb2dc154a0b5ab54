// SFont: proportional bitmap fonts cut from one picture.
//
// The marker row (row 0) is read once, when the font is made; after that every
// glyph is one blit of a rectangle straight out of `marks`.
#include "font/SFont.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

// Entries of SFont_Face::marks: two per marker run, so at most 256 runs.
const int MAX_MARKS = 512;

// Reads the pixel at (X, Y) as a raw value of the surface's own format. The
// framework header has the same reader; this copy keeps the font module free
// of the game and makes a bad column report this file.
Uint32 getpixel(SDL_Surface *Surface, int X, int Y) {
    // clang-format off
    assert(X>=0);
    assert(X<Surface->w);
    // clang-format on
    int bpp = Surface->format->BytesPerPixel;
    Uint8 *p = static_cast<Uint8 *>(Surface->pixels) + Y * Surface->pitch + X * bpp;
    switch (bpp) {
    case 1:
        return *p;
    case 2: {
        Uint16 v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    case 3:
        return SDL_MapRGB(Surface->format, p[Surface->format->Rshift / 8],
                          p[Surface->format->Gshift / 8], p[Surface->format->Bshift / 8]);
    case 4: {
        Uint32 v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    default:
        return 0xFFFFFFFF;
    }
}

// Fills face->marks from the marker row and returns the number of entries
// used. Runs past the 256th are ignored. The surface must be locked.
int scan_markers(SFont_Face *face) {
    SDL_Surface *sheet = face->sheet;
    if (sheet->h < 1) {
        return 0; // no marker row at all
    }
    Uint32 magenta = SDL_MapRGB(sheet->format, 255, 0, 255);
    int n = 0;
    int x = 0;
    while (x < sheet->w && n < MAX_MARKS) {
        if (getpixel(sheet, x, 0) == magenta) {
            face->marks[n++] = x;
            while (x < sheet->w && getpixel(sheet, x, 0) == magenta) {
                x++;
            }
            face->marks[n++] = x;
        }
        // The column after a run is known not to be a marker: step over it unread.
        x++;
    }
    return n;
}

// How far the pen moves for byte `c`: the glyph's own width, or the width of
// glyph 0 ("!") for the space, control codes and characters the picture lacks.
int advance(const SFont_Face *face, unsigned char c, int *glyph) {
    int k = c - 33;
    if (c <= 32 || face->markCount < 2 * k + 4) {
        *glyph = -1;
        return face->marks[2] - face->marks[1];
    }
    *glyph = k;
    return face->marks[2 * k + 2] - face->marks[2 * k + 1];
}

} // namespace

SFont_Face *SFont_InitFont(SDL_Surface *surface) {
    if (surface == nullptr) {
        return nullptr;
    }
    SFont_Face *face = static_cast<SFont_Face *>(malloc(sizeof(SFont_Face)));
    if (face == nullptr) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    face->sheet = surface;

    // One lock around the whole scan. Its result is not tested: a software surface always locks.
    SDL_LockSurface(surface);
    face->markCount = scan_markers(face);
    // Every glyph needs a run on both sides, and the space needs glyph 0.
    bool usable = face->markCount >= 4;
    Uint32 key = usable ? getpixel(surface, 0, surface->h - 1) : 0;
    SDL_UnlockSurface(surface);

    if (!usable) {
        SDL_FreeSurface(surface);
        free(face);
        return nullptr;
    }
    SDL_SetColorKey(surface, SDL_SRCCOLORKEY, key);
    return face;
}

void SFont_Write(SDL_Surface *target, SFont_Face *face, int x, int y, const char *text) {
    if (text == nullptr) {
        return;
    }
    SDL_Rect src;
    src.y = 1; // row 0 holds the markers and is never drawn
    src.h = static_cast<Uint16>(face->sheet->h - 1);

    // Bytes are unsigned: 127 to 255 are glyphs 94 to 222 when the picture has them.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text);
         *c != 0 && x <= target->w; ++c) {
        int k;
        int width = advance(face, *c, &k);
        if (k >= 0) {
            int s = face->marks[2 * k];
            int e = face->marks[2 * k + 1];
            int s2 = face->marks[2 * k + 2];
            int e2 = face->marks[2 * k + 3];
            // Cut from the middle of the run before the glyph to the middle of the
            // run after it, and shift left by half the run before so that the
            // glyph's own first column lands on the pen.
            src.x = static_cast<Sint16>((s + e) / 2);
            src.w = static_cast<Uint16>((s2 + e2) / 2 - (s + e) / 2);
            // Single precision, truncated toward zero: left of column 0 an odd
            // run puts the glyph one column right. Kept as players know it.
            float left = static_cast<float>(x) - static_cast<float>(e - s) * 0.5f;
            SDL_Rect dst;
            dst.x = static_cast<Sint16>(static_cast<int>(left));
            // Set for every glyph: the blit clips this rectangle in place.
            dst.y = static_cast<Sint16>(y);
            dst.w = 0;
            dst.h = 0;
            SDL_BlitSurface(face->sheet, &src, target, &dst);
        }
        x += width;
    }
}

int SFont_MeasureText(SFont_Face *face, const char *text) {
    if (text == nullptr) {
        return 0;
    }
    int width = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c != 0; ++c) {
        int k;
        width += advance(face, *c, &k);
    }
    return width;
}

int SFont_LineHeight(SFont_Face *face) {
    return face->sheet->h - 1;
}

void SFont_WriteCentred(SDL_Surface *target, SFont_Face *face, int y, const char *text) {
    int x = target->w / 2 - SFont_MeasureText(face, text) / 2;
    SFont_Write(target, face, x, y, text);
}

void SFont_FreeFont(SFont_Face *face) {
    SDL_FreeSurface(face->sheet);
    free(face);
}
