// Whole frames of every screen through the frame loop and the game's own
// render, the clearing effect of one triple and the longest table row, each
// beside the same pixels drawn with bare SDL calls. Waits are taken out by
// the SDL_Delay seam; the dummy driver's flip costs next to nothing, so these
// rows time the game's own drawing, not the X server's.
#include "bench/ratio.h"
#include "bench/replay.h"
#include "bench/stage.h"
#include "game/game.h"
#include "scores/scores.h"
#include "screens/intro.h"
#include "screens/screens.h"
#include "tests/support/seams.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The intro's clock far past its hold, so every intro frame dissolves, ms.
const Uint32 DISSOLVE_TICKS = 1u << 30;

// Pixels the intro copies per frame, and the clearing effect's work per
// triple: rounds, cells and pixels per cell, as the game's rules fix them.
const int INTRO_COPIES = 20000;
const int EFFECT_ROUNDS = 25;
const int EFFECT_PIXELS = 255;

// One screen as the frame loop shows it.
struct Screen {
    const char *name;
    void (*show)();      // puts the globals in this screen's state
    int id;              // the screen id the frames must stay on
    void (*bare_work)(); // pixel work the game does without SDL calls, done raw on the bare side
};

void show_intro() {
    // The intro's clock started long ago: every frame dissolves.
    intro.clock_started = true;
    intro.tick_count = 0;
    seams::fake_ticks = true;
    seams::ticks = DISSOLVE_TICKS;
    // A wall clock that stands still: the intro never counts its way to the menu.
    seams::fake_time = true;
    seams::now = intro.lasttime;
    intro.seconds = 0;
    kdhwnd.screen = SCREEN_INTRO;
}

void show_menu() {
    pstart.menuindex = 0;
    kdhwnd.screen = SCREEN_MENU;
}

void show_options() {
    pstart.optindex = 0;
    kdhwnd.screen = SCREEN_OPTIONS;
}

void show_credits() {
    kdhwnd.screen = SCREEN_CREDITS;
}

void show_table() {
    pstart.scores.entering = false;
    kdhwnd.screen = SCREEN_SCORES;
}

void show_name_entry() {
    HighScores &table = pstart.scores;
    table.entering = true;
    snprintf(table.name, sizeof table.name, "zelvo");
    table.namelen = 5;
    kdhwnd.screen = SCREEN_SCORES;
}

void show_empty_game() {
    game.newgame();
    kdhwnd.screen = SCREEN_GAME;
}

// Rows 4 to 16 full: as busy as a board gets while the piece still enters.
void show_full_game() {
    calm_board(4);
    kdhwnd.screen = SCREEN_GAME;
}

void show_paused_game() {
    show_full_game();
    game.paused = true;
}

// The intro's dissolve done with raw 32-bit pixel copies. The sizes and
// pointers are read once: byte writes may alias the surface records, so the
// compiler would otherwise read them again for every pixel.
void bare_dissolve() {
    SDL_Surface *picture = intro.introimg.surface;
    SDL_Surface *target = intro.targetimg.surface;
    const int w = picture->w;
    const int h = picture->h;
    const int to_pitch = picture->pitch;
    const int from_pitch = target->pitch;
    Uint8 *to = static_cast<Uint8 *>(picture->pixels);
    const Uint8 *from = static_cast<const Uint8 *>(target->pixels);
    for (int i = 0; i < INTRO_COPIES; ++i) {
        int x = rand() % w;
        int y = rand() % h;
        memcpy(to + y * to_pitch + 4 * x, from + y * from_pitch + 4 * x, 4);
    }
}

const Screen screens[] = {
    {"intro_dissolve", show_intro, SCREEN_INTRO, bare_dissolve},
    {"menu", show_menu, SCREEN_MENU, nullptr},
    {"options", show_options, SCREEN_OPTIONS, nullptr},
    {"credits", show_credits, SCREEN_CREDITS, nullptr},
    {"high_scores", show_table, SCREEN_SCORES, nullptr},
    {"name_entry", show_name_entry, SCREEN_SCORES, nullptr},
    {"game_empty", show_empty_game, SCREEN_GAME, nullptr},
    {"game_full", show_full_game, SCREEN_GAME, nullptr},
    {"paused_full", show_paused_game, SCREEN_GAME, nullptr},
};

// Puts back what a screen changed, so the next benchmark starts clean.
void leave() {
    seams::reset();
    game.paused = false;
    game.newgame();
    pstart.scores.entering = false;
    kdhwnd.screen = SCREEN_MENU;
}

void drain_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
}

// The bare side of a screen: one game frame is recorded, checked to be drawn
// alike by its playback, and then played back frame after frame.
double bare_screen(benchmark::State &state, const Screen &screen) {
    stage_open();
    screen.show();
    Recording frame;
    frame.start();
    forget_shown_frame(); // recorded as drawn and sent in full
    kdframe();
    frame.stop();
    std::vector<Uint8> drawn = display_pixels();
    frame.play();
    if (display_pixels() != drawn) {
        state.SkipWithError("the bare calls draw other pixels than the game's frame");
    }
    if (screen.bare_work != nullptr && intro.introimg.surface->format->BytesPerPixel != 4) {
        state.SkipWithError("the raw dissolve expects 32-bit pictures");
    }
    double ns = timed_loop(state, [&] {
        if (screen.bare_work != nullptr) {
            screen.bare_work();
        }
        frame.play();
        drain_events();
    });
    leave();
    return ns;
}

// Whole passes of the frame loop on `screen`; returns the processor time per
// frame, ns. A running game's board and piece are put back before each frame,
// so every frame does the same work and the game never ends.
//   In full (the game side of a comparison): what is on show is forgotten,
// so every frame is drawn and sent, as the bare side's are.
//   Left alone: each frame lists its drawing and, when that is the frame on
// show, neither draws nor sends it; a running game still draws when its
// piece falls, and the name entry when its cursor blinks.
double screen_frames(benchmark::State &state, const Screen &screen, bool in_full) {
    stage_open();
    screen.show();
    const Game::TileMatrix start = game.matrix;
    forget_shown_frame();
    kdframe(); // on show before the first timed frame
    double ns = timed_loop(state, [&] {
        game.matrix = start;
        if (in_full) {
            forget_shown_frame();
        }
        kdframe();
        seams::delays.clear();
    });
    if (kdhwnd.screen != screen.id) {
        state.SkipWithError("the frames left the screen they were to time");
    }
    leave();
    return ns;
}

// One triple on the bottom row, the piece clear above it.
void show_triple() {
    game.newgame();
    for (int c = 0; c < 3; ++c) {
        game.matrix.set(BOARD_ROWS - 1, c, 8);
    }
}

// The bare side of the effect: the same rounds of random black pixels over
// the three cells, written raw, and one full update per round.
double bare_effect(benchmark::State &state) {
    stage_open();
    SDL_Surface *area = game.images[COLOR_EMPTY].surface;
    SDL_Surface *screen = kdhwnd.surface;
    if (area == nullptr || screen->format->BytesPerPixel != 4) {
        state.SkipWithError("the raw effect needs the empty-cell picture and a 32-bit display");
    }
    int xs[3];
    int ys[3];
    for (int c = 0; c < 3; ++c) {
        getcords(BOARD_ROWS - 1, c, xs[c], ys[c]);
    }
    const int w = area->w;
    const int h = area->h;
    const int pitch = screen->pitch;
    Uint8 *pixels = static_cast<Uint8 *>(screen->pixels);
    const int screen_w = screen->w;
    const int screen_h = screen->h;
    double ns = timed_loop(state, [&] {
        for (int round = 0; round < EFFECT_ROUNDS; ++round) {
            for (int c = 0; c < 3; ++c) {
                for (int i = 0; i < EFFECT_PIXELS; ++i) {
                    int px = xs[c] + rand() % w;
                    int py = ys[c] + rand() % h;
                    if (px >= 0 && px < screen_w && py >= 0 && py < screen_h) {
                        memset(pixels + py * pitch + 4 * px, 0, 4);
                    }
                }
            }
            SDL_UpdateRect(screen, 0, 0, 640, 480);
        }
    });
    leave();
    return ns;
}

// The game side: one board pass that clears the triple, effect and all.
double game_effect(benchmark::State &state) {
    stage_open();
    show_triple();
    const Game::TileMatrix start = game.matrix;
    game.blockProc();
    if (game.matrix.tabs != 1) {
        state.SkipWithError("the board pass cleared no triple");
    }
    double ns = timed_loop(state, [&] {
        game.matrix = start;
        game.blockProc();
        seams::delays.clear();
    });
    leave();
    return ns;
}

// The longest row the table can show: a full-length name and the lowest score.
struct LongestRow {
    LongestRow() {
        ScoreEntry &entry = pstart.scores.entries[0];
        saved = entry;
        memset(entry.name, 'W', sizeof entry.name - 2);
        entry.name[sizeof entry.name - 2] = '\0';
        entry.score = INT_MIN;
        highscores_row(0, text, sizeof text);
    }
    ~LongestRow() { pstart.scores.entries[0] = saved; }

    ScoreEntry saved;
    char text[300];
};

const int ROW_X = 45;  // where the table's first row is written, pixels
const int ROW_Y = 120; // pixels

double bare_row(benchmark::State &state) {
    stage_open();
    LongestRow row;
    Recording write;
    write.start();
    font.write(ROW_X, ROW_Y, row.text);
    write.stop();
    return timed_loop(state, [&] { write.play(); });
}

double game_row(benchmark::State &state) {
    stage_open();
    LongestRow row;
    return timed_loop(state, [&] { font.write(ROW_X, ROW_Y, row.text); });
}

// Every comparison of this file, in the order they are printed.
int register_all() {
    for (const Screen &screen : screens) {
        register_pair(
            std::string("frame/") + screen.name,
            [&screen](benchmark::State &state) { return bare_screen(state, screen); },
            [&screen](benchmark::State &state) { return screen_frames(state, screen, true); });
    }
    for (const Screen &screen : screens) {
        benchmark::RegisterBenchmark(
            (std::string("still/") + screen.name).c_str(),
            [&screen](benchmark::State &state) { screen_frames(state, screen, false); });
    }
    register_pair("effect/one_triple", bare_effect, game_effect);
    register_pair("font/longest_row", bare_row, game_row);
    return 0;
}

[[maybe_unused]] const int registered = register_all();

} // namespace
