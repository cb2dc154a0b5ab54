// What the page may ask of the game it runs, for a page on a score board
// (board.js): which screen is on show, the score, the speed step, whether a
// paused piece was moved, the name typed for the table, and the recording as
// far as the game has gone. The game itself
// knows nothing of it.
#include "game/game.h"
#include "scores/scores.h"
#include "shell/input.h"
#include "shell/kd.h"

#include <emscripten.h>

extern "C" {

// The screen on show: SCREEN_* of shell/kd.h.
EMSCRIPTEN_KEEPALIVE int zelvo_screen() {
    return kdhwnd.screen;
}

// Whether the game is paused: the page shows the pause line only then.
EMSCRIPTEN_KEEPALIVE int zelvo_paused() {
    return game.paused ? 1 : 0;
}

// The points and the tabs of the game on the board, or of the last one played.
EMSCRIPTEN_KEEPALIVE int zelvo_score() {
    return game.matrix.score;
}

EMSCRIPTEN_KEEPALIVE int zelvo_tabs() {
    return game.matrix.tabs;
}

// The name last stored in the table in this run, or "" while one is being
// typed or none was. Its bytes are the key symbols the player typed.
EMSCRIPTEN_KEEPALIVE const char *zelvo_typed_name() {
    const HighScores &table = pstart.scores;
    return table.entering ? "" : table.name;
}

// Triples per speed step: what the options last applied, which the next game is played with.
EMSCRIPTEN_KEEPALIVE int zelvo_tabs_per_step() {
    return linenum;
}

// Whether a key moved or turned the piece while the game on show, or the last
// one played, was paused: a board takes no such game.
EMSCRIPTEN_KEEPALIVE int zelvo_moved_while_paused() {
    return game.moved_while_paused ? 1 : 0;
}

// Writes the recording's frames so far to its file and returns the file's
// path, or null when the game is not recording.
EMSCRIPTEN_KEEPALIVE const char *zelvo_flush_recording() {
    return input_record_flush();
}
}
