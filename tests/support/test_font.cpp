// A small real font for tests that draw text through the global `font`.
#include "tests/support/test_font.h"
#include "font/SFont.h"

namespace {

// Draws a font sheet in memory and installs it in the global font while a TestFont lives. Magenta
// pixels in row 0 mark the glyph edges, and solid white blocks below serve as glyphs.
SFont_Face *make_font() {
    const int glyphs = 95, glyph_w = 2, h = 8;
    // 1 + 95 * 3 = 286 columns: markers at 0, 3, up to 285, with glyph 0 in columns 1 and 2.
    const int w = 1 + glyphs * (glyph_w + 1);
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(s, nullptr, 0);
    Uint32 magenta = SDL_MapRGB(s->format, 255, 0, 255);
    Uint32 white = SDL_MapRGB(s->format, 255, 255, 255);
    for (int x = 0; x < w; x += glyph_w + 1) {
        setpixel(s, x, 0, magenta);
    }
    for (int g = 0; g < glyphs; ++g) {
        for (int y = 1; y < h; ++y) {
            for (int dx = 0; dx < glyph_w; ++dx) {
                setpixel(s, 1 + g * (glyph_w + 1) + dx, y, white);
            }
        }
    }
    return SFont_InitFont(s);
}

} // namespace

TestFont::TestFont() : saved_hwnd_(font.hwnd), saved_sfont_(font.sfont) {
    font.hwnd = &kdhwnd;
    font.sfont = make_font();
}

TestFont::~TestFont() {
    // Must come before the restore, or the saved font would be freed instead.
    SFont_FreeFont(font.sfont);
    font.hwnd = saved_hwnd_;
    font.sfont = saved_sfont_;
}
