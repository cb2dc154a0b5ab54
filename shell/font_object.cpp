// KdFont: the game's font object, writing onto the display surface.
#include "shell/kd.h"
#include "shell/frame_list.h"
#include "font/SFont.h"

// The game's font. Built first of the globals and freed last; filled by load,
// emptied by unload, written with by every screen.
KdFont font KD_BUILD_ORDER(KD_ORDER_FONT);

KdFont::~KdFont() {
    if (sfont != nullptr) {
        SFont_FreeFont(sfont);
    }
}

void KdFont::write(int x, int y, const char *text) {
    draw_text(sfont, hwnd->surface, x, y, text);
}
