// KdPaint: solid rectangles on the display surface.
#include "shell/kd.h"
#include "shell/frame_list.h"

// The rectangle painter. Connected by load; used by the panel screens.
KdPaint paint;

void KdPaint::fillrect(int x, int y, int w, int h, Uint32 color) {
    SDL_Rect rect = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                     static_cast<Uint16>(h)};
    draw_rect(hwnd->surface, rect, color);
}
