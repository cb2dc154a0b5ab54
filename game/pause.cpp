// The pause line over a paused game.
#include "game/game.h"

// Written last, over whatever the game frame drew at its corner.
void pause_draw() {
    font.write(20, 20, "Game Paused press P To Continue.");
}
