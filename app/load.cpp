// Where the program is put together: every picture and the font loaded in
// order, the game reset, the drawing objects and input handlers connected to
// the window. load() finishes the start-up and doubles as the restart after
// the options' Apply; unload() releases what it loaded.
#include "shell/kd.h"
#include "shell/assets.h"
#include "shell/input.h"
#include "font/SFont.h"
#include "game/game.h"
#include "scores/scores.h"
#include "screens/intro.h"
#include "screens/screens.h"

#include <SDL_image.h>
#include <cstdlib>

namespace {

// How a picture that cannot be read is reported, with its full path. The
// cursor's wording has a blank before the dots and no line break, so the next
// message goes on on its line. Kept as players know it.
const char REPORT[] = "Unable to load bitmap..%s\n";
const char REPORT_CURSOR[] = "Unable to load bitmap ..%s";

// One picture: its file, the image that owns it, and its failure report.
struct Asset {
    const char *file;   // relative to the working directory
    KdImage *owner;     // holds the loaded surface
    bool on_window;     // drawn with KdImage::draw, so connected to kdhwnd first
    const char *report; // printed with the path when the file cannot be read
};

// Every picture in loading order. img/start.bmp is read twice: the intro
// dissolves into a copy of its own.
const Asset pictures[] = {
    {"img/intro.bmp", &intro.introimg, false, REPORT},
    {"img/start.bmp", &intro.targetimg, false, REPORT},
    {"img/start.bmp", &pstart.menubg, false, REPORT},
    {"img/cursor.bmp", &pstart.cursor, false, REPORT_CURSOR},
    {"img/block_black.bmp", &game.images[0], true, REPORT},
    {"img/block_yellow.bmp", &game.images[1], true, REPORT},
    {"img/block_orange.bmp", &game.images[2], true, REPORT},
    {"img/block_ltblue.bmp", &game.images[3], true, REPORT},
    {"img/block_dblue.bmp", &game.images[4], true, REPORT},
    {"img/block_purple.bmp", &game.images[5], true, REPORT},
    {"img/block_pink.bmp", &game.images[6], true, REPORT},
    {"img/block_gray.bmp", &game.images[7], true, REPORT},
    {"img/block_red.bmp", &game.images[8], true, REPORT},
    {"img/block_green.bmp", &game.images[9], true, REPORT},
    {"img/block_clear.bmp", &game.images[10], true, REPORT},
    {"img/gamebg.bmp", &game.background, true, REPORT},
};

// Where load() steps in between the rows of the table.
const int ROW_MENU = 2; // first row after the intro's
const int ROW_GAME = 4; // first of the game's rows
const int ROW_END = static_cast<int>(sizeof pictures / sizeof pictures[0]);

// Loads rows [first, end) of the table. A missing picture is reported and
// left empty; loading goes on.
void load_rows(int first, int end) {
    for (int i = first; i < end; ++i) {
        const Asset &asset = pictures[i];
        if (asset.on_window) {
            asset.owner->hwnd = &kdhwnd;
        }
        asset.owner->loadbmp(asset.file, asset.report);
    }
}

} // namespace

// Loads everything in the order of the table, with the steps that belong between its rows.
void load(int screen) {
    load_rows(0, ROW_MENU);
    // The intro counts its seconds from here.
    intro.lasttime = input_time(nullptr);

    load_rows(ROW_MENU, ROW_GAME);
    // Magenta pixels of the cursor are transparent.
    SDL_Surface *cursor = pstart.cursor.surface;
    if (cursor != nullptr) {
        SDL_SetColorKey(cursor, SDL_SRCCOLORKEY, SDL_MapRGB(cursor->format, 255, 0, 255));
    }
    pstart.menuindex = 0;

    load_rows(ROW_GAME, ROW_END);
    game.newgame();

    // Without its font the game cannot show a word, so it stops here.
    font.hwnd = &kdhwnd;
    font.sfont = SFont_InitFont(IMG_Load(getPath("img/SmallNeon.png")));
    if (font.sfont == nullptr) {
        // No line break, and the spelling. Kept as players know it.
        fprintf(stderr, "An error occured while loading the font.");
        exit(1);
    }
    paint.hwnd = &kdhwnd;

    kdhwnd.keydown = keydown;
    kdhwnd.keyup = keyup;
    kdhwnd.mousemove = mousemove;
    kdhwnd.mousedown = mousedown;
    kdhwnd.onevent = onevent;
    kdhwnd.screen = screen;
}

// Frees the font and every picture; the next load() replaces them all.
void unload() {
    // The frame on show was drawn with them, and a new font may take the
    // freed one's address: the next frame is drawn and sent whatever it lists.
    forget_shown_frame();
    if (font.sfont != nullptr) {
        SFont_FreeFont(font.sfont);
        font.sfont = nullptr;
    }
    pstart.menubg.release();
    pstart.cursor.release();
    intro.introimg.release();
    intro.targetimg.release();
    for (KdImage &image : game.images) {
        image.release();
    }
    game.background.release();
}
