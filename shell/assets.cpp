// Loading and releasing every picture and the font.
#include "shell/kd.h"
#include "shell/assets.h"
#include "screens/screens.h"

// Placeholder until the artwork is loaded: connects the handlers and shows `screen`.
void load(int screen) {
    paint.hwnd = &kdhwnd;
    kdhwnd.keydown = keydown;
    kdhwnd.keyup = keyup;
    kdhwnd.mousemove = mousemove;
    kdhwnd.mousedown = mousedown;
    kdhwnd.onevent = onevent;
    kdhwnd.screen = screen;
}

// Placeholder until the artwork is loaded: nothing to release.
void unload() {}
