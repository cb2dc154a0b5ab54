// SFont: proportional bitmap fonts cut from one picture.
//
// Row 0 of the picture holds runs of magenta marker pixels; glyph k, for the
// character 33 + k, lies between marker run k and run k + 1. The bottom-left
// pixel is the transparent colour.
#ifndef ZELVO_FONT_SFONT_H
#define ZELVO_FONT_SFONT_H

#include <SDL/SDL.h>

struct SFont_Face {
    SDL_Surface *sheet; // the font picture, owned
    int marks[512];     // run k spans columns marks[2k] to marks[2k + 1] - 1
    int markCount;      // entries of marks in use: twice the number of runs
};

// Reads the marker row of `surface` and takes ownership of it. Returns null
// (and frees the surface) when it is null or holds fewer than two marker runs.
SFont_Face *SFont_InitFont(SDL_Surface *surface);

// Draws `text` on `target` with the pen at (x, y).
void SFont_Write(SDL_Surface *target, SFont_Face *face, int x, int y, const char *text);

// Width of `text` in pixels, as SFont_Write would advance; 0 for a null text.
int SFont_MeasureText(SFont_Face *face, const char *text);

// Height of the drawn glyphs in pixels.
int SFont_LineHeight(SFont_Face *face);

// Draws `text` centred horizontally on `target`, its top at y.
void SFont_WriteCentred(SDL_Surface *target, SFont_Face *face, int y, const char *text);

// Frees the font record and its picture.
void SFont_FreeFont(SFont_Face *face);

#endif
