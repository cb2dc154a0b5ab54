// Plays random input through the game's real handlers: key presses and
// releases, pointer motion, button presses and whole frames, on every screen
// from the intro on, with the clock and the waits in the fuzzer's hands
// (tests/support/seams.h). After every step the state the screens rely on
// must still hold.
//
// Input layout: a start byte, then a series of steps, each an opcode byte and
// its operands; missing bytes are 0.
//   start byte even: the intro, as after start-up
//   start byte odd:  a new game on a board filled from the next 136 bytes
//                    (row by row, colour code = byte % 10, 0 empty), so that
//                    landing, clearing and the end of a game come within a
//                    few frames
//   op % 5 == 0  key press:   one byte, a key from KEYS below when it is
//                              smaller than their count, else that symbol
//   op % 5 == 1  key release: the same
//   op % 5 == 2  motion:      x = byte * 3, y = byte * 2 (pixels, past the window too)
//   op % 5 == 3  button:      button = byte % 6, then x and y as for motion
//   op % 5 == 4  frames:      1 + byte % 4 frames; before each the clock moves
//                              on 16 + 8 * (byte / 4) ms, and a wall-clock
//                              second when the byte is above 200
#include "game/game.h"
#include "scores/scores.h"
#include "screens/intro.h"
#include "screens/screens.h"
#include "shell/assets.h"
#include "shell/kd.h"
#include "tests/fuzz/input_reader.h"
#include "tests/support/seams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keys with a meaning somewhere, so that mutations find them often. The game
// also takes the upper-case codes of P, S and A, which SDL never sends itself.
const int KEYS[] = {
    SDLK_RETURN, SDLK_ESCAPE, SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT,     SDLK_p,
    SDLK_s,      SDLK_a,      'P',     'S',       'A',       SDLK_BACKSPACE, SDLK_z,
};
constexpr int KEY_COUNT = sizeof KEYS / sizeof KEYS[0];

// A run of steps stops here, so that one input never takes long.
constexpr int MAX_FRAMES = 96;

// The table as the game read it at start-up; every input starts from it.
HighScores first_table;

// Stops the fuzzer with the broken rule and the state it saw.
void broken(const char *rule) {
    fprintf(stderr, "events_fuzz: %s (screen %d, menu %d, lines %d, line %d, name %d)\n", rule,
            kdhwnd.screen, pstart.menuindex, pstart.optlines, pstart.optindex,
            pstart.scores.namelen);
    abort();
}

// What must hold between any two events, whatever came before.
void check() {
    if (kdhwnd.screen < SCREEN_BLANK || kdhwnd.screen > SCREEN_SCORES) {
        broken("screen id outside 0 to 6");
    }
    if (pstart.menuindex < 0 || pstart.menuindex > 3) {
        broken("menu item outside 0 to 3");
    }
    if (pstart.optlines < 5 || pstart.optlines > 15) {
        broken("lines per speed step outside 5 to 15");
    }
    if (pstart.optindex != 0 && pstart.optindex != 1) {
        broken("options line neither 0 nor 1");
    }
    const HighScores &table = pstart.scores;
    if (table.namelen < 0 || table.namelen > 254) {
        broken("name length outside 0 to 254");
    }
    const Game::TileMatrix &m = game.matrix;
    for (int r = 0; r < STORE_ROWS; ++r) {
        for (int c = 0; c < STORE_COLS; ++c) {
            bool margin = r >= BOARD_ROWS || c >= BOARD_COLS;
            if (margin && m.board[r * STORE_COLS + c] != COLOR_EMPTY) {
                broken("a block in the board's margin");
            }
        }
    }
    if (m.block.col < 0 || m.block.col >= BOARD_COLS) {
        broken("piece outside the board's columns");
    }
    if (kdhwnd.active == 1 && kdhwnd.surface == nullptr) {
        broken("running without a display");
    }
}

// Puts the game back where load(1) leaves it after start-up.
void restart() {
    kdhwnd.active = 1;
    kdhwnd.screen = SCREEN_INTRO;
    intro.seconds = 0;
    intro.lasttime = seams::now;
    pstart.menuindex = 0;
    pstart.optlines = 10;
    pstart.optwindowed = 1;
    pstart.optindex = 0;
    memcpy(pstart.scores.entries, first_table.entries, sizeof first_table.entries);
    pstart.scores.entering = false;
    pstart.scores.namelen = 0;
    pstart.scores.newscore = 0;
    memset(pstart.scores.name, 0, sizeof pstart.scores.name);
    linenum = 10;
    game.newgame();
    game.paused = false;
    srand(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The game's status lines ("Goodbye..", a reopened display) are not the fuzzer's.
    if (freopen("/dev/null", "w", stdout) == nullptr) {
        abort();
    }
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "events_fuzz: SDL_Init failed: %s\n", SDL_GetError());
        abort();
    }
    seams::fake_ticks = true;
    seams::fake_time = true;
    seams::now = 1000000;
    kdhwnd.surface = kdsetmode(SDL_ANYFORMAT, "events_fuzz");
    if (kdhwnd.surface == nullptr) {
        abort();
    }
    kdhwnd.render = render;
    load(SCREEN_INTRO);
    if (font.sfont == nullptr || game.background.surface == nullptr) {
        fprintf(stderr, "events_fuzz: run it where img/ holds the game's artwork\n");
        abort();
    }
    memcpy(first_table.entries, pstart.scores.entries, sizeof first_table.entries);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InputReader in{data, size};
    restart();
    if (in.byte() % 2 == 1) {
        // Straight into a game, as the menu's New Game starts one, on a given board.
        kdhwnd.screen = SCREEN_GAME;
        for (int r = 0; r < BOARD_ROWS; ++r) {
            for (int c = 0; c < BOARD_COLS; ++c) {
                game.matrix.set(r, c, in.byte() % 10);
            }
        }
    }
    check();
    int frames = 0;
    while (!in.empty() && kdhwnd.active == 1 && frames < MAX_FRAMES) {
        uint8_t op = in.byte();
        switch (op % 5) {
        case 0:
        case 1: {
            uint8_t b = in.byte();
            int key = b < KEY_COUNT ? KEYS[b] : b;
            if (op % 5 == 0) {
                kdhwnd.keydown(key);
            } else {
                kdhwnd.keyup(key);
            }
            break;
        }
        case 2: {
            int x = in.byte() * 3;
            int y = in.byte() * 2;
            kdhwnd.mousemove(x, y);
            break;
        }
        case 3: {
            int button = in.byte() % 6;
            int x = in.byte() * 3;
            int y = in.byte() * 2;
            kdhwnd.mousedown(button, x, y);
            break;
        }
        default: {
            uint8_t b = in.byte();
            for (int i = 0; i <= b % 4 && kdhwnd.active == 1; ++i) {
                seams::ticks += 16u + 8u * (b / 4);
                if (b > 200) {
                    seams::now += 1;
                }
                kdframe();
                ++frames;
                check();
            }
            break;
        }
        }
        seams::delays.clear();
        check();
    }
    return 0;
}
