// zelvo_recorder: makes a recording of the whole game without a player, a
// window or a wait, the same for the same seed and plan every time.
//
//   zelvo_recorder --seed N --out FILE [--plan PLAN] [--minutes M] [--rest S] [--lines L]
//                  [--clock S]
//
// It is the game's own run (`Zelvo --record FILE --seed N`) with the test
// seams around SDL's clock: nothing sleeps, and the clock moves on by exactly
// the waits the game makes (16 ms frames, 30 ms game steps, 5 ms effect
// steps), so the recording's clock is the one a real player's would show. A
// scripted player presses keys before the game reads its events:
//
//   full    the intro skipped, New Game, no key until the board fills, Return
//           past the name entry and the table, Quit
//   escape  a game left with Escape after a few seconds, then Quit
//   two     two games to a full board, then Quit
//   moves   as full, with pieces moved and turned on the way
//   close   a game ended by closing the window after a few seconds
//   paused-move
//           as full, with the game paused after a few seconds, a piece moved
//           and turned while it stands, and the game let go on
//   survive a player who keeps the board low for M minutes of the game's
//           clock (--minutes, 1 by default), placing each piece where it
//           clears a triple or readies one, then drops the pieces until the
//           board fills, Return past the table, Quit; it fails when the board
//           fills before. Playing without a break it lasts some 6 to 14
//           minutes once the speed is up; with --rest S it pauses the game
//           for S seconds at each new piece, moving nothing meanwhile, as a
//           player who thinks each piece over
//
// With --lines L the player first sets the options' speed step to L triples
// (5 to 15) and applies it, as a player would from the menu. With --clock S
// the wall clock starts at S (seconds since 1970; a fixed day by default).
// With --limit BYTES the recording stops at BYTES instead of the replayer's
// limit, as a very long game's would, and is left unfinished. With
// --kill-after FRAMES the recorder kills itself with SIGKILL once that many
// frames have begun, as a crash would, leaving FILE.PID.RANDOM.unfinished (and its
// working folder in TMPDIR). It prints
// nothing and exits 0 once FILE holds the recording; 2 for a bad command line
// or a FILE where nothing can be recorded, 1 when the recording was not made. The game runs in a
// folder of its own that is removed at the end, so no scores.dat is left.
#include "app/run.h"
#include "app/session.h"
#include "game/game.h"
#include "screens/menu_layout.h"
#include "shell/input.h"
#include "shell/kd.h"
#include "shell/replay_file.h"
#include "scores/scores.h"
#include "tests/support/process.h"
#include "tests/support/seams.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

const char USAGE[] =
    "usage: zelvo_recorder --seed N --out FILE [--plan "
    "full|escape|two|moves|close|paused-move|survive] [--minutes M] [--rest S] [--lines L] "
    "[--clock S] "
    "[--limit BYTES] [--kill-after FRAMES]\n";

// What the scripted player does, by the names of --plan.
enum Plan {
    PLAN_FULL,
    PLAN_ESCAPE,
    PLAN_TWO,
    PLAN_MOVES,
    PLAN_CLOSE,
    PLAN_PAUSED_MOVE,
    PLAN_SURVIVE,
    PLAN_COUNT
};
const char *const PLAN_NAMES[PLAN_COUNT] = {"full",  "escape",      "two",    "moves",
                                            "close", "paused-move", "survive"};

// Frames the player lets pass before each key, as a person would.
constexpr int THINK_FRAMES = 12;

// Game frames before the escape plan leaves its game.
constexpr int ESCAPE_AFTER_FRAMES = 200;

// The run, set up before the game's globals are built. Plain values only: the
// set-up runs before any constructor of this file could.
struct Run {
    Plan plan;
    uint32_t seed;
    const char *out;       // absolute
    char folder[PATH_MAX]; // the private working folder
    time_t clock_start;    // the wall clock at the start, s
    int games_left;        // games still to start from the menu
    int screen;            // the screen at the last look
    int frames_here;       // frames since the screen changed
    int keys_here;         // keys pressed on this screen
    uint64_t dice;         // the player's own random numbers; the game's rand() is not touched
    bool limited;          // --limit: the recording may stop before the game ends
    long kill_after;       // --kill-after: the frame that never ends, 0 for none
    long frames;           // frames begun
    int lines;             // --lines: triples per speed step the options are set to
    Uint32 survive_ms;     // survive: the game's clock to play through, ms
    Uint32 game_start;     // the clock when the last game began, ms
    bool survived;         // survive: the game lasted survive_ms before the board filled
    Uint32 game_end;       // the clock when the last game ended, ms
    int piece_row;         // survive: the piece's row at the last look
    int target_col;        // survive: the column the piece is steered to
    int turns;             // survive: S presses still to give the piece
    Uint32 rest_ms;        // survive: --rest, the pause taken at each new piece, ms
    Uint32 rest_until;     // survive: the clock when the pause under way ends, ms
};
Run run;

[[noreturn]] void usage(const char *problem) {
    fprintf(stderr, "zelvo_recorder: %s\n%s", problem, USAGE);
    exit(2);
}

// xorshift64: the moves plan's choices, from the seed alone.
uint32_t roll() {
    run.dice ^= run.dice << 13;
    run.dice ^= run.dice >> 7;
    run.dice ^= run.dice << 17;
    return static_cast<uint32_t>(run.dice >> 32);
}

// The survive plan's view of the board: colour codes by row and column, row 0 at the top.
struct Field {
    int cell[BOARD_ROWS][BOARD_COLS];

    // The code at (r, c), 0 outside the field.
    int at(int r, int c) const {
        return r >= 0 && r < BOARD_ROWS && c >= 0 && c < BOARD_COLS ? cell[r][c] : COLOR_EMPTY;
    }

    // How many cells of column c are filled from the bottom up to its top block.
    int height(int c) const {
        for (int r = 0; r < BOARD_ROWS; ++r) {
            if (cell[r][c] != COLOR_EMPTY) {
                return BOARD_ROWS - r;
            }
        }
        return 0;
    }
};

// What the survive plan's player weighs, in its own points; a cleared triple is worth 1000.
constexpr int W_HEIGHT = 1; // per column, times its height squared, taken off
constexpr int W_BUMP = 1;   // per cell of difference between neighbouring columns, taken off
constexpr int W_SAFE = 10;  // the highest column that costs nothing more
constexpr int W_HIGH = 100; // per cell the highest column stands above W_SAFE, taken off
constexpr int W_READY = 80; // per colour that one dropped block would make a triple of
constexpr int W_LATER = 20; // per colour that has a second such place

// The four directions a line of three runs in: right, down, down-right, up-right.
const int LINE_STEPS[4][2] = {{0, 1}, {1, 0}, {1, 1}, {-1, 1}};

// Empties every line of three equal codes and lets the blocks fall until
// none is left; returns the triples cleared. The player's own estimate of
// what the board pass will do over the next frames, not the rules' order.
int settle(Field &f) {
    int cleared = 0;
    for (;;) {
        bool gone[BOARD_ROWS][BOARD_COLS] = {};
        int found = 0;
        for (int r = 0; r < BOARD_ROWS; ++r) {
            for (int c = 0; c < BOARD_COLS; ++c) {
                int k = f.cell[r][c];
                for (const auto &step : LINE_STEPS) {
                    if (k != COLOR_EMPTY && f.at(r + step[0], c + step[1]) == k &&
                        f.at(r + 2 * step[0], c + 2 * step[1]) == k) {
                        for (int i = 0; i < 3; ++i) {
                            gone[r + i * step[0]][c + i * step[1]] = true;
                        }
                        ++found;
                    }
                }
            }
        }
        if (found == 0) {
            return cleared;
        }
        cleared += found;
        for (int c = 0; c < BOARD_COLS; ++c) {
            int to = BOARD_ROWS - 1;
            for (int r = BOARD_ROWS - 1; r >= 0; --r) {
                if (f.cell[r][c] != COLOR_EMPTY && !gone[r][c]) {
                    f.cell[to--][c] = f.cell[r][c];
                }
            }
            while (to >= 0) {
                f.cell[to--][c] = COLOR_EMPTY;
            }
        }
    }
}

// How good a settled board is for the next pieces: low and even, and ready
// for many colours: a block of a colour dropped onto a column, at one of the
// three cells a piece fills there, would make a triple. Colour 1 comes twice
// as often as each other one.
int prospects(const Field &f) {
    int heights[BOARD_COLS];
    int value = 0;
    int highest = 0;
    for (int c = 0; c < BOARD_COLS; ++c) {
        heights[c] = f.height(c);
        highest = std::max(highest, heights[c]);
        value -= W_HEIGHT * heights[c] * heights[c];
        if (c > 0) {
            value -= W_BUMP * std::abs(heights[c] - heights[c - 1]);
        }
    }
    value -= highest > W_SAFE ? W_HIGH * (highest - W_SAFE) : 0;
    int ready[COLOR_COUNT] = {};
    for (int c = 0; c < BOARD_COLS; ++c) {
        for (int d = 0; d < 3; ++d) {
            int r = BOARD_ROWS - 1 - heights[c] - d;
            if (r < 0) {
                continue;
            }
            // Every line of three through (r, c) whose other two cells hold one colour.
            for (const auto &step : LINE_STEPS) {
                for (int first = -2; first <= 0; ++first) {
                    int k = -1;
                    bool same = true;
                    for (int i = first; i < first + 3 && same; ++i) {
                        if (i == 0) {
                            continue;
                        }
                        int code = f.at(r + i * step[0], c + i * step[1]);
                        // The piece's own blocks are not there yet: only the board's count.
                        same = code != COLOR_EMPTY && (k < 0 || code == k);
                        k = code;
                    }
                    if (same && k > 0) {
                        ++ready[k];
                    }
                }
            }
        }
    }
    for (int k = 1; k < COLOR_COUNT; ++k) {
        int chance = k == 1 ? 2 : 1;
        value += chance * (ready[k] >= 1 ? W_READY : 0) + chance * (ready[k] >= 2 ? W_LATER : 0);
    }
    return value;
}

// The piece's three codes top to bottom after `turns` presses of S.
void turned(const Game::TileMatrix::GameBlock::Color &color, int turns, int (&out)[3]) {
    const int codes[3] = {color.c0, color.c1, color.c2};
    for (int i = 0; i < 3; ++i) {
        out[i] = codes[(i + turns) % 3];
    }
}

// Drops a piece into column c of `f` and settles the board; returns the
// triples cleared, or -1 where the piece cannot go: a column too full to
// take it without ending the game, or one the piece cannot be steered to
// past the columns between.
int drop(Field &f, const int (&codes)[3], int c, int from) {
    for (int between = std::min(c, from); between <= std::max(c, from); ++between) {
        if (f.height(between) > BOARD_ROWS - 5) {
            return -1;
        }
    }
    int bottom = BOARD_ROWS - 1 - f.height(c);
    for (int i = 0; i < 3; ++i) {
        f.cell[bottom - 2 + i][c] = codes[i];
    }
    return settle(f);
}

// The best place for the piece on show, looking one piece ahead: the column
// and the turns that clear the most triples now and after the next piece,
// and leave the best board. False when no place keeps the game going.
bool plan_piece(int &best_col, int &best_turns) {
    const Game::TileMatrix &m = game.matrix;
    Field now;
    for (int r = 0; r < BOARD_ROWS; ++r) {
        for (int c = 0; c < BOARD_COLS; ++c) {
            now.cell[r][c] = m.cell(r, c);
        }
    }
    settle(now); // what the board pass still has to clear before the piece lands
    long best = std::numeric_limits<long>::min();
    for (int turns = 0; turns < 3; ++turns) {
        int first[3];
        turned(m.block.color, turns, first);
        for (int c = 0; c < BOARD_COLS; ++c) {
            Field after = now;
            int cleared = drop(after, first, c, m.block.col);
            if (cleared < 0) {
                continue;
            }
            long value = std::numeric_limits<long>::min();
            for (int next_turns = 0; next_turns < 3; ++next_turns) {
                int second[3];
                turned(m.block.nextcolor, next_turns, second);
                for (int c2 = 0; c2 < BOARD_COLS; ++c2) {
                    Field last = after;
                    int more = drop(last, second, c2, 3);
                    if (more >= 0) {
                        value = std::max(value, 1000L * more + prospects(last));
                    }
                }
            }
            value = std::max(value, -100000L) + 1000L * cleared;
            if (value > best) {
                best = value;
                best_col = c;
                best_turns = turns;
            }
        }
    }
    return best != std::numeric_limits<long>::min();
}

// A key pressed and released, as SDL queues them.
void press(SDLKey key) {
    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
    ++run.keys_here;
}

// The survive plan's move in a game frame: a new piece is planned for, and
// steered a column and a turn a frame; once the game has lasted long enough,
// the pieces are dropped until the board fills.
void survive_frame() {
    const Game::TileMatrix::GameBlock &p = game.matrix.block;
    if (seams::ticks - run.game_start >= run.survive_ms) {
        run.survived = true;
        press(game.paused ? SDLK_p : SDLK_DOWN);
        return;
    }
    // A piece in a higher row than the last look is the next one.
    if (run.frames_here == 1 || p.row < run.piece_row) {
        run.target_col = p.col;
        run.turns = 0;
        plan_piece(run.target_col, run.turns);
        // A rest is taken with the game paused and the piece left alone.
        if (run.rest_ms > 0) {
            run.rest_until = seams::ticks + run.rest_ms;
            press(SDLK_p);
        }
        run.piece_row = p.row;
        return;
    }
    if (game.paused) {
        if (seams::ticks >= run.rest_until) {
            press(SDLK_p);
        }
        return;
    }
    run.piece_row = p.row;
    if (run.turns > 0) {
        --run.turns;
        press(SDLK_s);
    }
    if (p.col != run.target_col) {
        press(p.col < run.target_col ? SDLK_RIGHT : SDLK_LEFT);
    }
}

// The paused-move plan's keys, by game frame: a pause, a piece moved and
// turned while it stands, and the game let go on.
void paused_move_frame() {
    static const struct {
        int frame;
        SDLKey key;
    } keys[] = {
        {100, SDLK_p},
        {112, SDLK_LEFT},
        {124, SDLK_s},
        {136, SDLK_p},
    };
    for (const auto &k : keys) {
        if (run.frames_here == k.frame) {
            press(k.key);
        }
    }
}

// The player's turn, once a frame before the game reads its events.
void play_frame() {
    if (++run.frames == run.kill_after) {
        kill(getpid(), SIGKILL);
    }
    seams::now = run.clock_start + static_cast<time_t>(seams::ticks / 1000);
    if (kdhwnd.screen != run.screen) {
        if (run.screen == SCREEN_GAME) {
            run.game_end = seams::ticks;
        }
        run.screen = kdhwnd.screen;
        run.frames_here = 0;
        run.keys_here = 0;
        if (run.screen == SCREEN_GAME) {
            run.game_start = seams::ticks;
        }
    }
    ++run.frames_here;
    bool ready = run.frames_here % THINK_FRAMES == 0;
    switch (run.screen) {
    case SCREEN_INTRO:
        if (ready) {
            press(SDLK_RETURN);
        }
        break;
    case SCREEN_MENU:
        if (!ready) {
            break;
        }
        if (run.lines != linenum) {
            // The options first, reached from New Game one row down.
            press(pstart.menuindex == ITEM_OPTIONS ? SDLK_RETURN : SDLK_DOWN);
        } else if (run.games_left > 0) {
            --run.games_left;
            press(SDLK_RETURN); // New Game is selected from the start and after a game
        } else if (run.keys_here < 3) {
            press(SDLK_DOWN);
        } else {
            press(SDLK_RETURN); // Quit
        }
        break;
    case SCREEN_GAME:
        if (run.plan == PLAN_ESCAPE && run.frames_here == ESCAPE_AFTER_FRAMES) {
            press(SDLK_ESCAPE);
        } else if (run.plan == PLAN_CLOSE && run.frames_here == ESCAPE_AFTER_FRAMES) {
            SDL_Event close;
            memset(&close, 0, sizeof close);
            close.type = SDL_QUIT;
            SDL_PushEvent(&close);
        } else if (run.plan == PLAN_MOVES && roll() % 8 == 0) {
            static const SDLKey moves[] = {SDLK_LEFT, SDLK_RIGHT, SDLK_s};
            press(moves[roll() % 3]);
        } else if (run.plan == PLAN_SURVIVE) {
            survive_frame();
        } else if (run.plan == PLAN_PAUSED_MOVE) {
            paused_move_frame();
        }
        break;
    case SCREEN_OPTIONS:
        // The speed step's line is the one selected when the options open;
        // Return applies it and leads back to the menu.
        if (ready) {
            press(pstart.optlines < run.lines   ? SDLK_RIGHT
                  : pstart.optlines > run.lines ? SDLK_LEFT
                                                : SDLK_RETURN);
        }
        break;
    case SCREEN_SCORES:
        // The first Return stores an empty name when the score earned one;
        // the next leaves the table.
        if (ready) {
            press(SDLK_RETURN);
        }
        break;
    default:
        break;
    }
}

// Removes the private folder with what the game left in it (the table, the picture link).
void remove_folder() {
    if (DIR *dir = opendir(run.folder)) {
        while (const dirent *entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                unlinkat(dirfd(dir), entry->d_name, 0);
            }
        }
        closedir(dir);
    }
    rmdir(run.folder);
}

// Reads the command line and sets the run up before the game's globals are
// built: they read scores.dat from the working folder.
__attribute__((constructor(101))) void prepare(int argc, char **argv, char **) {
    const char *seed = nullptr;
    const char *out = nullptr;
    const char *plan = "full";
    const char *clock = "1767225600"; // 2026-01-01
    const char *limit = nullptr;
    const char *kill_after = nullptr;
    const char *minutes = "1";
    const char *lines = "10";
    const char *rest = "0";
    for (int i = 1; i < argc; ++i) {
        const char **value = strcmp(argv[i], "--seed") == 0         ? &seed
                             : strcmp(argv[i], "--out") == 0        ? &out
                             : strcmp(argv[i], "--plan") == 0       ? &plan
                             : strcmp(argv[i], "--clock") == 0      ? &clock
                             : strcmp(argv[i], "--limit") == 0      ? &limit
                             : strcmp(argv[i], "--kill-after") == 0 ? &kill_after
                             : strcmp(argv[i], "--minutes") == 0    ? &minutes
                             : strcmp(argv[i], "--lines") == 0      ? &lines
                             : strcmp(argv[i], "--rest") == 0       ? &rest
                                                                    : nullptr;
        if (value == nullptr || i + 1 >= argc) {
            usage(value == nullptr ? "unknown argument" : "a value is missing");
        }
        *value = argv[++i];
    }
    if (seed == nullptr || out == nullptr) {
        usage("--seed and --out are needed");
    }
    int chosen = -1;
    for (int i = 0; i < PLAN_COUNT; ++i) {
        if (strcmp(plan, PLAN_NAMES[i]) == 0) {
            chosen = i;
        }
    }
    if (chosen < 0) {
        usage("no such plan");
    }
    char *end = nullptr;
    unsigned long long number = strtoull(seed, &end, 10);
    if (*seed < '0' || *seed > '9' || *end != '\0' || number > UINT32_MAX) {
        usage("--seed needs a number from 0 to 4294967295");
    }
    run.seed = static_cast<uint32_t>(number);
    run.dice = 0x9e3779b97f4a7c15ull ^ run.seed;
    run.plan = static_cast<Plan>(chosen);
    run.games_left = run.plan == PLAN_TWO ? 2 : 1;
    run.clock_start = static_cast<time_t>(strtoll(clock, &end, 10));
    if (*clock == '\0' || *end != '\0' || run.clock_start <= 0) {
        usage("--clock needs seconds since 1970");
    }
    run.screen = SCREEN_BLANK;
    long played = strtol(minutes, &end, 10);
    if (*minutes < '1' || *minutes > '9' || *end != '\0' || played > 24 * 60) {
        usage("--minutes needs a number of minutes, 1 to 1440");
    }
    run.survive_ms = static_cast<Uint32>(played) * 60000;
    long rest_s = strtol(rest, &end, 10);
    if (*rest < '0' || *rest > '9' || *end != '\0' || rest_s > 600) {
        usage("--rest needs a number of seconds, 0 to 600");
    }
    run.rest_ms = static_cast<Uint32>(rest_s) * 1000;
    run.lines = static_cast<int>(strtol(lines, &end, 10));
    if (*lines < '0' || *lines > '9' || *end != '\0' || run.lines < 5 || run.lines > 15) {
        usage("--lines needs a number of triples, 5 to 15");
    }
    if (limit != nullptr) {
        unsigned long long bytes = strtoull(limit, &end, 10);
        if (*limit < '0' || *limit > '9' || *end != '\0' || bytes == 0) {
            usage("--limit needs a number of bytes");
        }
        input_record_limit(static_cast<size_t>(bytes));
        run.limited = true;
    }
    if (kill_after != nullptr) {
        run.kill_after = strtol(kill_after, &end, 10);
        if (*kill_after < '1' || *kill_after > '9' || *end != '\0') {
            usage("--kill-after needs a number of frames");
        }
    }

    // The file is named from the caller's folder; the game runs in its own.
    static std::string absolute;
    absolute = out;
    char here[PATH_MAX];
    if (absolute[0] != '/' && getcwd(here, sizeof here) != nullptr) {
        absolute = std::string(here) + "/" + absolute;
    }
    run.out = absolute.c_str();
    const char *temp = getenv("TMPDIR");
    snprintf(run.folder, sizeof run.folder, "%s/zelvo-recorder-XXXXXX",
             temp != nullptr && *temp != '\0' ? temp : "/tmp");
    if (mkdtemp(run.folder) == nullptr ||
        symlink(ZELVO_SOURCE_DIR "/img", (std::string(run.folder) + "/img").c_str()) != 0 ||
        chdir(run.folder) != 0) {
        perror("zelvo_recorder: a working folder");
        exit(1);
    }
    // Registered before the globals are built, so it runs after they are gone.
    atexit(remove_folder);

    // The game's own lines are not the recorder's to print.
    int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
        dup2(nowhere, STDOUT_FILENO);
        close(nowhere);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    seams::fake_ticks = true;
    seams::ticks = 0;
    seams::fake_time = true;
    seams::now = run.clock_start;

    const char *game_argv[] = {argv[0], "--record", run.out, "--seed", seed, nullptr};
    read_options(5, const_cast<char **>(game_argv));
}

} // namespace

// The player acts once a frame, when the game starts reading its events.
extern "C" int __real_SDL_PollEvent(SDL_Event *event);
extern "C" int __wrap_SDL_PollEvent(SDL_Event *event) {
    static bool reading = false; // inside a frame's batch of events
    if (!reading) {
        reading = true;
        play_frame();
    }
    int got = __real_SDL_PollEvent(event);
    reading = got != 0;
    return got;
}

int main() {
    // Nobody looks at the window.
    draw_for_nobody();
    int status = run_game();
    Replay replay;
    std::string where;
    if (status != 0 || replay_read(read_file(run.out), replay, where) != nullptr ||
        (!replay.finished && !run.limited) || replay.seed != run.seed) {
        fprintf(stderr, "zelvo_recorder: %s was not recorded\n", run.out);
        return 1;
    }
    if (run.plan == PLAN_SURVIVE && !run.survived) {
        fprintf(stderr,
                "zelvo_recorder: the board filled after %u of %u minutes of play, %d tabs, in %s\n",
                static_cast<unsigned>((run.game_end - run.game_start) / 60000),
                static_cast<unsigned>(run.survive_ms / 60000), game.matrix.tabs, run.out);
        return 1;
    }
    return 0;
}
