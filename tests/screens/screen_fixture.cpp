// The shared fixture of the screen tests, the probe font and the input helpers.
#include "tests/screens/screen_fixture.h"
#include "font/SFont.h"
#include "shell/assets.h"
#include "scores/scores.h"
#include "screens/intro.h"
#include "screens/screens.h"
#include "tests/support/seams.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const int GLYPH_ROWS = 8;  // drawn rows of the probe font
const int FIRST_CODE = 33; // first character with a glyph
const int LAST_CODE = 126; // last character with a glyph
const int ADVANCE = 3;     // pixels per character, blanks included

// The intro's clock as if its first frame came at a known tick, so the hold
// phase is the same whichever test runs first.
void start_intro_clock() {
    intro.clock_started = true;
    intro.tick_count = INTRO_START_TICKS;
}

} // namespace

void ScreenTest::SetUp() {
    seams::reset();
    start_intro_clock();
    // Intro frames stay in the hold unless a test moves the clock.
    seams::fake_ticks = true;
    seams::ticks = INTRO_START_TICKS;

    window_ = kdhwnd;
    font_window_ = font.hwnd;
    font_face_ = font.sfont;
    paint_window_ = paint.hwnd;
    menuindex_ = pstart.menuindex;
    optlines_ = pstart.optlines;
    optwindowed_ = pstart.optwindowed;
    optindex_ = pstart.optindex;
    cursorx_ = pstart.cursorx;
    cursory_ = pstart.cursory;
    linenum_ = linenum;
    lasttime_ = intro.lasttime;
    curtime_ = intro.curtime;
    seconds_ = intro.seconds;
    paused_ = game.paused;
    matrix_ = game.matrix;

    kdhwnd.render = render;
    kdhwnd.keydown = keydown;
    kdhwnd.keyup = keyup;
    kdhwnd.mousemove = mousemove;
    kdhwnd.mousedown = mousedown;
    kdhwnd.onevent = onevent;
    kdhwnd.active = 1;
    paint.hwnd = &kdhwnd;
    font.hwnd = &kdhwnd;
    probe = make_probe_font();
    font.sfont = probe;

    drain_events();
    SDL_FillRect(kdhwnd.surface, nullptr, 0);
}

void ScreenTest::TearDown() {
    drain_events();
    // The game's own release frees every picture and the probe font, unless a
    // test has already emptied font.sfont itself.
    unload();
    probe = nullptr;
    for (KdImage &image : game.images) {
        image.hwnd = nullptr;
    }
    game.background.hwnd = nullptr;

    kdhwnd = window_;
    font.hwnd = font_window_;
    font.sfont = font_face_;
    paint.hwnd = paint_window_;
    pstart.menuindex = menuindex_;
    pstart.optlines = optlines_;
    pstart.optwindowed = optwindowed_;
    pstart.optindex = optindex_;
    pstart.cursorx = cursorx_;
    pstart.cursory = cursory_;
    linenum = linenum_;
    intro.lasttime = lasttime_;
    intro.curtime = curtime_;
    intro.seconds = seconds_;
    game.paused = paused_;
    game.matrix = matrix_;
    seams::reset();
}

SDL_Surface *make_probe_sheet() {
    int glyphs = LAST_CODE - FIRST_CODE + 1;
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
            setpixel(sheet, left, 1 + bit, white);
            if (code & (1 << bit)) {
                setpixel(sheet, left + 1, 1 + bit, white);
            }
        }
    }
    setpixel(sheet, w - 1, 0, marker);
    return sheet;
}

SFont_Face *make_probe_font() {
    return SFont_InitFont(make_probe_sheet());
}

Uint32 display_rgb(Uint8 r, Uint8 g, Uint8 b) {
    return SDL_MapRGB(kdhwnd.surface->format, r, g, b);
}

Uint32 display_pixel(int x, int y) {
    return getpixel(kdhwnd.surface, x, y);
}

bool white_at(int x, int y) {
    return display_pixel(x, y) == display_rgb(255, 255, 255);
}

std::string read_text(int x, int y, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        int pen = x + static_cast<int>(i) * ADVANCE;
        if (!white_at(pen, y)) {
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
        if (static_cast<unsigned char>(c) < FIRST_CODE) {
            c = ' ';
        }
    }
    return out;
}

SDL_Surface *solid(int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, r, g, b));
    return s;
}

void push_key(int sym) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = static_cast<SDLKey>(sym);
    SDL_PushEvent(&event);
}

void push_click(int button, int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.type = SDL_MOUSEBUTTONDOWN;
    event.button.state = SDL_PRESSED;
    event.button.button = static_cast<Uint8>(button);
    event.button.x = static_cast<Uint16>(x);
    event.button.y = static_cast<Uint16>(y);
    SDL_PushEvent(&event);
}

void push_motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.type = SDL_MOUSEMOTION;
    event.motion.x = static_cast<Uint16>(x);
    event.motion.y = static_cast<Uint16>(y);
    SDL_PushEvent(&event);
}

void drain_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
}
