// The intro: a picture held for a second, then dissolved into the start menu.
#ifndef ZELVO_SCREENS_INTRO_H
#define ZELVO_SCREENS_INTRO_H

#include "shell/kd.h"

#include <ctime>

class Intro {
public:
    KdImage introimg;    // img/intro.bmp; overwritten in place by the dissolve
    KdImage targetimg;   // img/start.bmp, the intro's own copy; only read
    time_t lasttime = 0; // wall-clock second last seen; set by load
    time_t curtime = 0;  // wall-clock second of this frame
    int seconds = 0;     // new wall-clock seconds seen by the dissolve
    // The hold is timed from the first intro frame of the run, not from
    // start-up; the clock is taken once and never reset. Only update changes these.
    bool clock_started = false; // tick_count has been taken
    Uint32 tick_count = 0;      // SDL_GetTicks() at the first intro frame, ms

    // Draws one intro frame; hands over to the start menu when its time is up.
    void update();
};

// The intro screen. Pictures and lasttime set by load; advanced by render.
extern Intro intro;

#endif
