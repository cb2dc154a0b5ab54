// The credits screen: three lines on the text panel, left by Escape or a click.
#include "shell/kd.h"
#include "screens/screens.h"

namespace {

// One line of the credits at its pen position.
struct CreditLine {
    int x, y; // pen position, pixels
    const char *text;
};

const CreditLine lines[] = {
    {40, 100, "Zelvo, made with SDL, SDL_image and SFont"},
    {40, 120, "Code and art by the Zelvo team"},
    {40, 140, "Click or Press Escape to Return"},
};

} // namespace

// Writes the credits over the panel render has drawn.
void credits_draw() {
    for (const CreditLine &line : lines) {
        font.write(line.x, line.y, line.text);
    }
}

// Only Escape leaves; Return does nothing here.
void credits_key(int key) {
    if (key == SDLK_ESCAPE) {
        kdhwnd.screen = SCREEN_MENU;
    }
}

// A click anywhere returns to the menu.
void credits_click() {
    kdhwnd.screen = SCREEN_MENU;
}
