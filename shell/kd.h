// kd: the small framework every part of Zelvo draws and listens through.
//
// One window object with handler slots, an image object, a rectangle painter,
// the font object and raw pixel access. The game keeps the framework's old
// shape on purpose: plain globals with public fields, functions in slots.
#ifndef ZELVO_SHELL_KD_H
#define ZELVO_SHELL_KD_H

#include <SDL/SDL.h>
#include <cassert>
#include <cstdio>
#include <cstring>

// The pixel readers' assertions stop the game on a bad column: they are
// behaviour, so no build may switch them off.
#ifdef NDEBUG
#error "Zelvo is built with its assertions on; do not define NDEBUG"
#endif

struct SFont_Face;

// The globals are built in a fixed order (font, pstart, intro, game) and torn
// down in reverse, so that the high-score table is written after the pictures
// are freed and before the font goes.
#define KD_BUILD_ORDER(n) __attribute__((init_priority(n)))
enum {
    KD_ORDER_FONT = 1001,
    KD_ORDER_PSTART = 1002,
    KD_ORDER_INTRO = 1003,
    KD_ORDER_GAME = 1004,
};

// ---------------------------------------------------------------------------
// KdWindow: the one window, its display surface, the screen id and the slots
// the frame loop hands events to.
struct KdWindow {
    void (*render)(int screen);                  // draws and flips a frame; never null
    void (*keydown)(int key);                    // SDL key symbol of a press
    void (*keyup)(int key);                      // SDL key symbol of a release
    void (*mousemove)(int x, int y);             // pointer position, pixels
    void (*mousedown)(int button, int x, int y); // SDL button number, pixels
    void (*onevent)(SDL_Event *event);           // every event, after its typed handler
    int screen;                                  // current screen id, one of ScreenId below
    int active;                                  // the frame loop runs while this is 1
    SDL_Surface *surface;                        // display surface, owned by SDL
};

// The values of kdhwnd.screen, the program's one state machine. Written by
// load, the input handlers, the intro's end and gameover; read by render and
// every input handler.
enum ScreenId {
    SCREEN_BLANK = 0,   // before load: nothing drawn, no input
    SCREEN_INTRO = 1,   // intro picture dissolving into the menu
    SCREEN_MENU = 2,    // start menu
    SCREEN_OPTIONS = 3, // options: lines per speed step, window or full screen
    SCREEN_CREDITS = 4, // credits
    SCREEN_GAME = 5,    // a game in play, paused or not
    SCREEN_SCORES = 6,  // high-score table and name entry
};

// The window. Written by main (surface, active, slots), load (slots, screen),
// the input handlers and render (screen, active), and the options' Apply
// (surface); read by everything that draws.
extern KdWindow kdhwnd;

// One pass of the frame loop: clear, render, drain the event queue, then wait
// out the rest of the shortest frame.
void kdframe();

// Runs frames while kdhwnd.active is 1.
void kdloop();

// ---------------------------------------------------------------------------
// The frame list. From kdframe's clear to show_frame, what the game draws on the
// display (pictures, rectangles, text) is listed instead of drawn. A menu or a
// paused game lists the same things frame after frame: when the list is the
// one on show, the display already holds its picture, and nothing is drawn
// or sent. Raw pixel work in that time (setpixel anywhere, getpixel on the
// display, a picture or text drawn onto another surface) first draws what is
// listed, and the rest of the frame is drawn at once and sent.

// True from kdframe's clear until show_frame, or until raw pixel work ends the list.
extern bool frame_listing;

// True while the display holds exactly the frame list that was last shown.
extern bool frame_known;

// Draws what is listed and ends the list: the rest of the frame is drawn at
// once, and the frame is sent. Called before raw pixel work while listing.
void end_frame_list();

// Ends the frame's drawing and sends it to the window (SDL_Flip), unless its
// list is the one on show; a still screen is sent all the same every 60th
// frame. A frame that was not listed is always sent. In the browser, and on a
// double-buffered display (SDL_DOUBLEBUF), which does not keep its pixels
// across a flip, every frame is drawn and sent.
void show_frame();

// Forgets what is on show, so that the next frame is drawn and sent whatever
// it lists. For anything that changes the window or the pictures behind the
// list's back: a new video mode, the clearing effect's own updates, an
// expose, pictures loaded or freed, pixels written outside a frame.
inline void forget_shown_frame() {
    frame_known = false;
}

// From now on nobody looks at the display (a verification): pictures, text
// and rectangles are not drawn on it and no frame is sent. Raw pixel work
// still happens, so the game draws the same random numbers.
void draw_for_nobody();

// Opens the 640 x 480 display in the given mode, sets the caption and prints
// the two start-up lines. Returns the new display surface, or null after
// printing SDL's reason.
SDL_Surface *kdsetmode(Uint32 flags, const char *caption);

// ---------------------------------------------------------------------------
// KdImage: one picture, owned, drawn whole at a position.
class KdImage {
public:
    KdWindow *hwnd = nullptr;       // window drawn on by draw(); null for pictures blitted directly
    SDL_Surface *surface = nullptr; // the picture in its file's format; null when not loaded

    KdImage() = default;
    ~KdImage() { release(); }
    KdImage(const KdImage &) = delete;
    KdImage &operator=(const KdImage &) = delete;

    // Loads a BMP under the working directory, in place of the picture held
    // before; on failure prints `report` with the full path.
    void loadbmp(const char *file, const char *report);

    // Draws the picture with its top-left corner at (x, y) on hwnd's display surface.
    void draw(int x, int y) const;

    // Draws the picture with its top-left corner at (x, y) on `target`.
    void blit(SDL_Surface *target, int x, int y) const;

    // Frees the picture; safe to call on an empty image and twice.
    void release();
};

// ---------------------------------------------------------------------------
// KdPaint: solid rectangles on the display surface.
struct KdPaint {
    KdWindow *hwnd; // set by load

    void fillrect(int x, int y, int w, int h, Uint32 color);
};

// The rectangle painter. Connected to kdhwnd by load; used by the panel screens.
extern KdPaint paint;

// ---------------------------------------------------------------------------
// KdFont: the game's one bitmap font, writing onto the display surface.
class KdFont {
public:
    KdWindow *hwnd = nullptr;    // set by load
    SFont_Face *sfont = nullptr; // the font record; null before load and after unload

    KdFont() = default;
    ~KdFont();
    KdFont(const KdFont &) = delete;
    KdFont &operator=(const KdFont &) = delete;

    // Writes `text` with its pen at (x, y).
    void write(int x, int y, const char *text);
};

// The game's font. Filled by load, emptied by unload; every screen writes with it.
extern KdFont font;

// ---------------------------------------------------------------------------
// Pixel access: raw values in the surface's own format. Callers use these in
// bulk (the intro dissolve, the clearing effect), so they stay tiny.

// Reads the pixel at (X, Y). X is asserted to lie inside the surface; Y is the caller's care.
inline Uint32 getpixel(SDL_Surface *Surface, int X, int Y) {
    if (frame_listing && Surface == kdhwnd.surface) {
        end_frame_list(); // the display must hold what was listed before it is read
    }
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

// Writes the pixel at (X, Y), locking around the write when SDL asks for it.
// No bounds check: callers keep (X, Y) inside the surface.
inline void setpixel(SDL_Surface *Surface, int X, int Y, Uint32 pixel) {
    if (frame_listing) {
        end_frame_list(); // a listed blit may read this surface: it is drawn first
    } else {
        forget_shown_frame(); // the display, or a picture it shows, changes
    }
    if (SDL_MUSTLOCK(Surface) && SDL_LockSurface(Surface) < 0) {
        return;
    }
    int bpp = Surface->format->BytesPerPixel;
    Uint8 *p = static_cast<Uint8 *>(Surface->pixels) + Y * Surface->pitch + X * bpp;
    switch (bpp) {
    case 1:
        *p = static_cast<Uint8>(pixel);
        break;
    case 2: {
        Uint16 v = static_cast<Uint16>(pixel);
        memcpy(p, &v, sizeof v);
        break;
    }
    case 3:
        if (SDL_BYTEORDER == SDL_BIG_ENDIAN) {
            p[0] = (pixel >> 16) & 0xff;
            p[1] = (pixel >> 8) & 0xff;
            p[2] = pixel & 0xff;
        } else {
            p[0] = pixel & 0xff;
            p[1] = (pixel >> 8) & 0xff;
            p[2] = (pixel >> 16) & 0xff;
        }
        break;
    case 4:
        memcpy(p, &pixel, sizeof pixel);
        break;
    default:
        fprintf(stderr, "Error: Unknown bitdepth!\n");
        break;
    }
    if (SDL_MUSTLOCK(Surface)) {
        SDL_UnlockSurface(Surface);
    }
}

#endif
