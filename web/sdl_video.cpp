// SDL 1.2's video calls for the browser: software surfaces kept in the
// module's own memory, blits and fills that follow SDL 1.2.15 to the pixel,
// and a display surface that reaches the page's canvas at every flip.
#include "web/sdl_web.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// SDL 1.2 keeps a surface's row length (`pitch`) and its clip rectangle's
// size in 16 bits, and refuses any surface at or past these sizes. The widest
// row it takes, 16383 pixels of four bytes rounded up to four, still fits.
constexpr long long WIDTH_LIMIT = 16384;
constexpr long long HEIGHT_LIMIT = 65536;
static_assert(((WIDTH_LIMIT - 1) * 4 + 3) / 4 * 4 <= UINT16_MAX, "a row must fit the pitch");

// The one display surface; SDL_FreeSurface leaves it alone, as SDL 1.2 does.
SDL_Surface *display = nullptr;

// The display converted to the canvas's RGBA byte order, rebuilt at every flip.
Uint8 *canvas_rgba = nullptr;

// The text SDL_GetError returns.
char error_text[256] = "";

// Shift and loss of one colour channel, from its mask, as SDL 1.2 stores them.
void channel(Uint32 mask, Uint8 &shift, Uint8 &loss) {
    shift = 0;
    loss = 8;
    if (mask == 0) {
        return;
    }
    while ((mask & 1) == 0) {
        ++shift;
        mask >>= 1;
    }
    while ((mask & 1) != 0) {
        --loss;
        mask >>= 1;
    }
}

// A true-colour pixel format of `bits` per pixel with the given masks, or
// null when there is no memory for it.
SDL_PixelFormat *make_format(int bits, Uint32 r, Uint32 g, Uint32 b, Uint32 a) {
    SDL_PixelFormat *f = static_cast<SDL_PixelFormat *>(calloc(1, sizeof(SDL_PixelFormat)));
    if (f == nullptr) {
        return nullptr;
    }
    f->BitsPerPixel = static_cast<Uint8>(bits);
    f->BytesPerPixel = static_cast<Uint8>((bits + 7) / 8);
    f->Rmask = r;
    f->Gmask = g;
    f->Bmask = b;
    f->Amask = a;
    channel(r, f->Rshift, f->Rloss);
    channel(g, f->Gshift, f->Gloss);
    channel(b, f->Bshift, f->Bloss);
    channel(a, f->Ashift, f->Aloss);
    f->alpha = SDL_ALPHA_OPAQUE;
    return f;
}

// The first byte of row y. A tall surface's row offset passes what an int
// holds, so it is counted in size_t.
Uint8 *row_of(const SDL_Surface *s, int y) {
    return static_cast<Uint8 *>(s->pixels) + static_cast<size_t>(y) * s->pitch;
}

// A raw pixel value of 1 to 4 bytes, little-endian as wasm memory is.
Uint32 read_pixel(const Uint8 *p, int bpp) {
    switch (bpp) {
    case 1:
        return *p;
    case 2:
        return static_cast<Uint32>(p[0] | p[1] << 8);
    case 3:
        return static_cast<Uint32>(p[0] | p[1] << 8 | p[2] << 16);
    default:
        return static_cast<Uint32>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<Uint32>(p[3]) << 24);
    }
}

// Stores a raw pixel value of 1 to 4 bytes.
void write_pixel(Uint8 *p, int bpp, Uint32 v) {
    for (int i = 0; i < bpp; ++i) {
        p[i] = static_cast<Uint8>(v >> (8 * i));
    }
}

// One channel of a raw pixel value, widened to 8 bits as SDL 1.2 does.
unsigned take(Uint32 pixel, Uint32 mask, Uint8 shift, Uint8 loss) {
    return ((pixel & mask) >> shift) << loss;
}

// A raw pixel value of format `f` from 8-bit channels.
Uint32 assemble(const SDL_PixelFormat *f, unsigned r, unsigned g, unsigned b, unsigned a) {
    return (r >> f->Rloss) << f->Rshift | (g >> f->Gloss) << f->Gshift |
           (b >> f->Bloss) << f->Bshift | ((a >> f->Aloss) << f->Ashift & f->Amask);
}

// Whether raw values of one format mean the same colours in the other.
bool same_layout(const SDL_PixelFormat *a, const SDL_PixelFormat *b) {
    return a->BytesPerPixel == b->BytesPerPixel && a->Rmask == b->Rmask && a->Gmask == b->Gmask &&
           a->Bmask == b->Bmask && a->Amask == b->Amask;
}

// SDL 1.2.15's generic alpha blend, rounding included, so that translucent
// glyphs land on exactly the desktop's colours.
unsigned blend(unsigned s, unsigned d, unsigned a) {
    int v = static_cast<int>(d) +
            (((static_cast<int>(s) - static_cast<int>(d)) * static_cast<int>(a) + 255) >> 8);
    return static_cast<unsigned>(v) & 0xFF;
}

// Copies the rectangle `sr` of `src` to (dx, dy) of `dst`; both are already
// clipped. Per-pixel alpha blends and ignores a colour key; a colour key
// skips its pixels; anything else is copied, converted between layouts.
void lower_blit(SDL_Surface *src, const SDL_Rect &sr, SDL_Surface *dst, int dx, int dy) {
    const SDL_PixelFormat *sf = src->format;
    const SDL_PixelFormat *df = dst->format;
    int sb = sf->BytesPerPixel;
    int db = df->BytesPerPixel;
    bool alpha = (src->flags & SDL_SRCALPHA) != 0 && sf->Amask != 0;
    bool keyed = !alpha && (src->flags & SDL_SRCCOLORKEY) != 0;
    Uint32 rgbmask = ~sf->Amask;
    Uint32 key = sf->colorkey & rgbmask;
    bool copy = same_layout(sf, df);
    for (int y = 0; y < sr.h; ++y) {
        const Uint8 *s = row_of(src, sr.y + y) + sr.x * sb;
        Uint8 *d = row_of(dst, dy + y) + dx * db;
        if (copy && !keyed && !alpha) {
            // Same layout, nothing skipped or blended: the row as it is.
            memcpy(d, s, static_cast<size_t>(sr.w) * sb);
            continue;
        }
        for (int x = 0; x < sr.w; ++x, s += sb, d += db) {
            Uint32 sp = read_pixel(s, sb);
            if (keyed && (sp & rgbmask) == key) {
                continue;
            }
            unsigned r = take(sp, sf->Rmask, sf->Rshift, sf->Rloss);
            unsigned g = take(sp, sf->Gmask, sf->Gshift, sf->Gloss);
            unsigned b = take(sp, sf->Bmask, sf->Bshift, sf->Bloss);
            if (alpha) {
                unsigned a = take(sp, sf->Amask, sf->Ashift, sf->Aloss);
                if (a == 0) {
                    continue;
                }
                Uint32 dp = read_pixel(d, db);
                unsigned da = take(dp, df->Amask, df->Ashift, df->Aloss);
                r = blend(r, take(dp, df->Rmask, df->Rshift, df->Rloss), a);
                g = blend(g, take(dp, df->Gmask, df->Gshift, df->Gloss), a);
                b = blend(b, take(dp, df->Bmask, df->Bshift, df->Bloss), a);
                write_pixel(d, db, assemble(df, r, g, b, da));
            } else if (copy) {
                write_pixel(d, db, sp);
            } else {
                write_pixel(d, db, assemble(df, r, g, b, 255));
            }
        }
    }
}

// Hands the display to the page: converted to RGBA bytes, then painted.
void present() {
    if (display == nullptr) {
        return;
    }
    const SDL_PixelFormat *f = display->format;
    if (f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF) {
        // The display's own layout, a word at a time: red and blue change places.
        Uint32 *to = reinterpret_cast<Uint32 *>(canvas_rgba);
        for (int y = 0; y < display->h; ++y) {
            const Uint32 *row = reinterpret_cast<const Uint32 *>(row_of(display, y));
            for (int x = 0; x < display->w; ++x) {
                Uint32 p = row[x];
                *to++ = 0xFF000000 | (p & 0xFF00) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
            }
        }
        zelvo_present(canvas_rgba, display->w, display->h);
        return;
    }
    Uint8 *out = canvas_rgba;
    for (int y = 0; y < display->h; ++y) {
        const Uint8 *row = row_of(display, y);
        for (int x = 0; x < display->w; ++x, out += 4) {
            Uint32 p = read_pixel(row + x * f->BytesPerPixel, f->BytesPerPixel);
            out[0] = static_cast<Uint8>(take(p, f->Rmask, f->Rshift, f->Rloss));
            out[1] = static_cast<Uint8>(take(p, f->Gmask, f->Gshift, f->Gloss));
            out[2] = static_cast<Uint8>(take(p, f->Bmask, f->Bshift, f->Bloss));
            out[3] = 255;
        }
    }
    zelvo_present(canvas_rgba, display->w, display->h);
}

} // namespace

void SDL_SetError(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(error_text, sizeof error_text, fmt, args);
    va_end(args);
}

char *SDL_GetError(void) {
    return error_text;
}

bool surface_size_fits(long long width, long long height) {
    if (width < 0 || height < 0) {
        SDL_SetError("Width or height is negative");
        return false;
    }
    if (width >= WIDTH_LIMIT || height >= HEIGHT_LIMIT) {
        SDL_SetError("Width or height is too large");
        return false;
    }
    return true;
}

SDL_Surface *SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 Rmask,
                                  Uint32 Gmask, Uint32 Bmask, Uint32 Amask) {
    if (!surface_size_fits(width, height)) {
        return nullptr;
    }
    if (depth < 1 || depth > 32) {
        SDL_SetError("Invalid bits per pixel: %d", depth);
        return nullptr;
    }
    SDL_Surface *s = static_cast<SDL_Surface *>(calloc(1, sizeof(SDL_Surface)));
    SDL_PixelFormat *format = make_format(depth, Rmask, Gmask, Bmask, Amask);
    // Rows start on four-byte boundaries, as in SDL 1.2; the size limits keep
    // the pitch within 16 bits, and the largest picture, with the few bytes
    // of slack, within a 32-bit size_t.
    size_t pitch = (static_cast<size_t>(width) * ((depth + 7) / 8) + 3) & ~static_cast<size_t>(3);
    void *pixels = calloc(pitch * static_cast<size_t>(height) + 4, 1);
    if (s == nullptr || format == nullptr || pixels == nullptr) {
        free(s);
        free(format);
        free(pixels);
        SDL_SetError("Out of memory");
        return nullptr;
    }
    s->format = format;
    s->pitch = static_cast<Uint16>(pitch);
    s->pixels = pixels;
    s->w = width;
    s->h = height;
    // Every surface is a software one, whatever was asked.
    (void)flags;
    s->flags = SDL_SWSURFACE;
    if (Amask != 0) {
        s->flags |= SDL_SRCALPHA;
    }
    s->clip_rect.w = static_cast<Uint16>(width);
    s->clip_rect.h = static_cast<Uint16>(height);
    s->refcount = 1;
    return s;
}

void SDL_FreeSurface(SDL_Surface *surface) {
    if (surface == nullptr || surface == display) {
        return;
    }
    if (--surface->refcount > 0) {
        return;
    }
    free(surface->pixels);
    free(surface->format);
    free(surface);
}

// Every surface here lives in plain memory: locking has nothing to do.
int SDL_LockSurface(SDL_Surface *) {
    return 0;
}

void SDL_UnlockSurface(SDL_Surface *) {}

Uint32 SDL_MapRGB(const SDL_PixelFormat *const format, const Uint8 r, const Uint8 g,
                  const Uint8 b) {
    return assemble(format, r, g, b, 0) | format->Amask;
}

int SDL_SetColorKey(SDL_Surface *surface, Uint32 flag, Uint32 key) {
    if ((flag & SDL_SRCCOLORKEY) != 0) {
        surface->flags |= SDL_SRCCOLORKEY;
        surface->format->colorkey = key;
    } else {
        surface->flags &= ~SDL_SRCCOLORKEY;
        surface->format->colorkey = 0;
    }
    return 0;
}

int SDL_FillRect(SDL_Surface *dst, SDL_Rect *dstrect, Uint32 color) {
    SDL_Rect r = dst->clip_rect;
    if (dstrect != nullptr) {
        // The rectangle is clipped in place, as SDL 1.2 does.
        int x0 = dstrect->x > r.x ? dstrect->x : r.x;
        int y0 = dstrect->y > r.y ? dstrect->y : r.y;
        int x1 = dstrect->x + dstrect->w < r.x + r.w ? dstrect->x + dstrect->w : r.x + r.w;
        int y1 = dstrect->y + dstrect->h < r.y + r.h ? dstrect->y + dstrect->h : r.y + r.h;
        if (x1 <= x0 || y1 <= y0) {
            dstrect->w = 0;
            dstrect->h = 0;
            return 0;
        }
        r.x = static_cast<Sint16>(x0);
        r.y = static_cast<Sint16>(y0);
        r.w = static_cast<Uint16>(x1 - x0);
        r.h = static_cast<Uint16>(y1 - y0);
        *dstrect = r;
    }
    int bpp = dst->format->BytesPerPixel;
    for (int y = r.y; y < r.y + r.h; ++y) {
        Uint8 *p = row_of(dst, y) + r.x * bpp;
        if (bpp == 4) {
            // Rows of 32-bit pixels start on four-byte boundaries: whole words.
            std::fill_n(reinterpret_cast<Uint32 *>(p), r.w, color);
            continue;
        }
        for (int x = 0; x < r.w; ++x, p += bpp) {
            write_pixel(p, bpp, color);
        }
    }
    return 0;
}

// SDL 1.2's clipping, step by step: the source rectangle against the source,
// then against the destination's clip rectangle; dstrect gets the result.
int SDL_UpperBlit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    if (src == nullptr || dst == nullptr) {
        SDL_SetError("SDL_UpperBlit: passed a NULL surface");
        return -1;
    }
    SDL_Rect fulldst = {0, 0, 0, 0};
    if (dstrect == nullptr) {
        dstrect = &fulldst;
    }
    int srcx, srcy, w, h;
    if (srcrect != nullptr) {
        srcx = srcrect->x;
        w = srcrect->w;
        if (srcx < 0) {
            w += srcx;
            dstrect->x = static_cast<Sint16>(dstrect->x - srcx);
            srcx = 0;
        }
        int maxw = src->w - srcx;
        if (maxw < w) {
            w = maxw;
        }
        srcy = srcrect->y;
        h = srcrect->h;
        if (srcy < 0) {
            h += srcy;
            dstrect->y = static_cast<Sint16>(dstrect->y - srcy);
            srcy = 0;
        }
        int maxh = src->h - srcy;
        if (maxh < h) {
            h = maxh;
        }
    } else {
        srcx = srcy = 0;
        w = src->w;
        h = src->h;
    }
    const SDL_Rect &clip = dst->clip_rect;
    int dx = clip.x - dstrect->x;
    if (dx > 0) {
        w -= dx;
        dstrect->x = static_cast<Sint16>(dstrect->x + dx);
        srcx += dx;
    }
    dx = dstrect->x + w - clip.x - clip.w;
    if (dx > 0) {
        w -= dx;
    }
    int dy = clip.y - dstrect->y;
    if (dy > 0) {
        h -= dy;
        dstrect->y = static_cast<Sint16>(dstrect->y + dy);
        srcy += dy;
    }
    dy = dstrect->y + h - clip.y - clip.h;
    if (dy > 0) {
        h -= dy;
    }
    if (w > 0 && h > 0) {
        SDL_Rect sr = {static_cast<Sint16>(srcx), static_cast<Sint16>(srcy), static_cast<Uint16>(w),
                       static_cast<Uint16>(h)};
        dstrect->w = static_cast<Uint16>(w);
        dstrect->h = static_cast<Uint16>(h);
        lower_blit(src, sr, dst, dstrect->x, dstrect->y);
        return 0;
    }
    dstrect->w = dstrect->h = 0;
    return 0;
}

// The display is the page's canvas, in the desktop's 32-bit layout. Full
// screen is asked of the browser; when it says no, no display is opened and
// SDL_GetError says why, so the caller falls back to the window.
SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    (void)bpp; // any depth gets the 32 bits the desktop game is given
    if (zelvo_request_fullscreen((flags & SDL_FULLSCREEN) != 0 ? 1 : 0) == 0) {
        SDL_SetError("The browser did not allow full screen");
        return nullptr;
    }
    // The new display and its canvas copy are made before the old ones go,
    // so a mode that cannot be had leaves the game its display.
    SDL_Surface *fresh =
        SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (fresh == nullptr) {
        return nullptr;
    }
    Uint8 *rgba = static_cast<Uint8 *>(malloc(static_cast<size_t>(fresh->pitch) * height));
    if (rgba == nullptr) {
        SDL_FreeSurface(fresh);
        SDL_SetError("Out of memory");
        return nullptr;
    }
    if (display != nullptr) {
        SDL_Surface *old = display;
        display = nullptr;
        SDL_FreeSurface(old);
        free(canvas_rgba);
    }
    display = fresh;
    display->flags |= flags & SDL_FULLSCREEN;
    canvas_rgba = rgba;
    zelvo_open_canvas(width, height);
    return display;
}

int SDL_Flip(SDL_Surface *screen) {
    if (screen == display) {
        present();
        web_frame_shown();
    }
    return 0;
}

// The canvas is repainted whole; a 640 x 480 frame costs less than tracking rectangles.
void SDL_UpdateRect(SDL_Surface *screen, Sint32, Sint32, Uint32, Uint32) {
    if (screen == display) {
        present();
    }
}

void SDL_WM_SetCaption(const char *title, const char *) {
    zelvo_set_caption(title);
}
