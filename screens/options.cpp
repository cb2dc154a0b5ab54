// The options screen: lines per speed step and window or full screen, edited
// as pending values and applied by Return, which reopens the display and
// reloads everything.
#include "shell/kd.h"
#include "shell/assets.h"
#include "screens/screens.h"
#include "game/game.h"
#include "scores/scores.h"

#include <cstdio>

namespace {

// The settings' lines, by pstart.optindex.
enum OptionLine { LINE_LINES, LINE_DISPLAY };

const int ROW_Y[] = {90, 120}; // pen y of each setting's line, pixels
const int LINES_MIN = 5;       // fewest triples per speed step
const int LINES_MAX = 15;      // most triples per speed step

// Window and full screen swap; any value but 0 counts as a window.
void toggle_display() {
    pstart.optwindowed = pstart.optwindowed == 0 ? 1 : 0;
}

// Makes the pending values live: the speed step, the display mode and a
// fresh start of everything loaded, on the start menu.
void apply() {
    linenum = pstart.optlines;
    unload();
    Uint32 flags = pstart.optwindowed == 0 ? SDL_FULLSCREEN | SDL_ANYFORMAT : SDL_ANYFORMAT;
    kdhwnd.surface = kdsetmode(flags, "Zelvo");
    if (kdhwnd.surface == nullptr) {
        // Fall back to the window that start-up opens, and say so on the
        // screen, so the next Apply does not try full screen again unasked.
        kdhwnd.surface = kdsetmode(SDL_ANYFORMAT, "Zelvo");
        pstart.optwindowed = 1;
    }
    if (kdhwnd.surface == nullptr) {
        // Nothing left to draw on: end the loop and shut down as usual.
        kdhwnd.active = 0;
        return;
    }
    load(SCREEN_MENU);
}

} // namespace

// Draws the two settings, the arrow beside the selected one and the help lines.
void options_draw() {
    char line[64];
    snprintf(line, sizeof line, "Amount of Lines Until Speed increase: %d", pstart.optlines);
    font.write(70, ROW_Y[LINE_LINES], line);
    snprintf(line, sizeof line, "Toggle FullScreen : %s", pstart.optwindowed == 0 ? "On" : "Off");
    font.write(70, ROW_Y[LINE_DISPLAY], line);
    font.write(40, ROW_Y[pstart.optindex == LINE_LINES ? LINE_LINES : LINE_DISPLAY], "=)>");
    font.write(60, 300, "Use the arrow keys to toggle the menus");
    font.write(60, 320, "Press Enter to Apply changes Esc to return");
}

// Escape leaves the edited values pending; only Return applies them.
void options_key(int key) {
    switch (key) {
    case SDLK_UP:
        if (pstart.optindex > LINE_LINES) {
            --pstart.optindex;
        }
        break;
    case SDLK_DOWN:
        if (pstart.optindex <= LINE_LINES) {
            ++pstart.optindex;
        }
        break;
    case SDLK_RIGHT:
        if (pstart.optindex != LINE_LINES) {
            toggle_display();
        } else if (pstart.optlines < LINES_MAX) {
            ++pstart.optlines;
        }
        break;
    case SDLK_LEFT:
        if (pstart.optindex != LINE_LINES) {
            toggle_display();
        } else if (pstart.optlines > LINES_MIN) {
            --pstart.optlines;
        }
        break;
    case SDLK_RETURN:
        apply();
        break;
    case SDLK_ESCAPE:
        kdhwnd.screen = SCREEN_MENU;
        break;
    default:
        break;
    }
}
