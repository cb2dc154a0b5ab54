// The page's calls, answered natively: full screen is always granted, and
// the canvas keeps only the sizes it was given.
#include "tests/web/fake_page.h"
#include "web/sdl_web.h"

namespace fake_page {
int canvas_w = 0;
int canvas_h = 0;
int presented_w = 0;
int presented_h = 0;
} // namespace fake_page

void web_frame_shown() {}

extern "C" {
void zelvo_open_canvas(int w, int h) {
    fake_page::canvas_w = w;
    fake_page::canvas_h = h;
}

void zelvo_present(const Uint8 *, int w, int h) {
    fake_page::presented_w = w;
    fake_page::presented_h = h;
}

int zelvo_request_fullscreen(int) {
    return 1;
}

void zelvo_set_caption(const char *) {}
}
