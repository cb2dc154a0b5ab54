// The intro screen: the intro picture alone for a second, then dissolving
// into the start picture under a prompt, until the menu takes over.
#include "screens/intro.h"
#include "screens/screens.h"
#include "shell/input.h"

#include <algorithm>
#include <cstdlib>

// The intro screen. Pictures and lasttime set by load; advanced by render.
Intro intro KD_BUILD_ORDER(KD_ORDER_INTRO);

namespace {

const Uint32 HOLD_MS = 1000;        // the picture shown alone, ms
const int COPIES_PER_FRAME = 20000; // pixels dissolved per frame
const int SECONDS_SHOWN = 2;        // new wall-clock seconds counted before the menu

// Copies random pixels of `target` onto the same spots of `picture`, as raw
// values. Only the area both pictures cover is used, so a smaller target is
// never read outside; a missing picture leaves nothing to dissolve.
void dissolve(SDL_Surface *picture, SDL_Surface *target) {
    if (picture == nullptr || target == nullptr) {
        return;
    }
    int w = std::min(picture->w, target->w);
    int h = std::min(picture->h, target->h);
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int i = 0; i < COPIES_PER_FRAME; ++i) {
        int x = rand() % w; // x is drawn before y
        int y = rand() % h;
        setpixel(picture, x, y, getpixel(target, x, y));
    }
}

} // namespace

// The timing never depends on the pictures: without them the intro still
// holds, counts its seconds and hands over.
void Intro::update() {
    if (!clock_started) {
        clock_started = true;
        tick_count = input_ticks();
    }
    if (input_ticks() < tick_count + HOLD_MS) {
        introimg.blit(kdhwnd.surface, 0, 0);
        return;
    }

    dissolve(introimg.surface, targetimg.surface);
    introimg.blit(kdhwnd.surface, 0, 0);
    // The line feed is drawn as a blank. Kept as players know it.
    font.write(10, 10, "Press Enter to Continue.. \n");

    // lasttime was set at load, so the first dissolve frame already counts a second.
    curtime = input_time(nullptr);
    if (curtime > lasttime) {
        lasttime = curtime;
        ++seconds;
    }
    if (seconds > SECONDS_SHOWN) {
        seconds = 0;
        kdhwnd.screen = SCREEN_MENU;
    }
}
