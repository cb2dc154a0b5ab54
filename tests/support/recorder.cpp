// zelvo_recorder: makes a recording of the whole game without a player, a
// window or a wait, the same for the same seed and plan every time.
//
//   zelvo_recorder --seed N --out FILE [--plan full|escape|two|moves|close] [--clock S]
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
//
// The wall clock starts at S (seconds since 1970; a fixed day by default).
// With --limit BYTES the recording stops at BYTES instead of the replayer's
// limit, as a very long game's would, and is left unfinished. With
// --kill-after FRAMES the recorder kills itself with SIGKILL once that many
// frames have begun, as a crash would, leaving FILE.PID.unfinished (and its
// working folder in TMPDIR). It prints
// nothing and exits 0 once FILE holds the recording; 2 for a bad command line
// or a FILE where nothing can be recorded, 1 when the recording was not made. The game runs in a
// folder of its own that is removed at the end, so no scores.dat is left.
#include "app/run.h"
#include "app/session.h"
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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char USAGE[] =
    "usage: zelvo_recorder --seed N --out FILE [--plan full|escape|two|moves|close] [--clock S] "
    "[--limit BYTES] [--kill-after FRAMES]\n";

// What the scripted player does.
enum Plan { PLAN_FULL, PLAN_ESCAPE, PLAN_TWO, PLAN_MOVES, PLAN_CLOSE };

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

// The player's turn, once a frame before the game reads its events.
void play_frame() {
    if (++run.frames == run.kill_after) {
        kill(getpid(), SIGKILL);
    }
    seams::now = run.clock_start + static_cast<time_t>(seams::ticks / 1000);
    if (kdhwnd.screen != run.screen) {
        run.screen = kdhwnd.screen;
        run.frames_here = 0;
        run.keys_here = 0;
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
        if (run.games_left > 0) {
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
    for (int i = 1; i < argc; ++i) {
        const char **value = strcmp(argv[i], "--seed") == 0         ? &seed
                             : strcmp(argv[i], "--out") == 0        ? &out
                             : strcmp(argv[i], "--plan") == 0       ? &plan
                             : strcmp(argv[i], "--clock") == 0      ? &clock
                             : strcmp(argv[i], "--limit") == 0      ? &limit
                             : strcmp(argv[i], "--kill-after") == 0 ? &kill_after
                                                                    : nullptr;
        if (value == nullptr || i + 1 >= argc) {
            usage(value == nullptr ? "unknown argument" : "a value is missing");
        }
        *value = argv[++i];
    }
    if (seed == nullptr || out == nullptr) {
        usage("--seed and --out are needed");
    }
    static const char *const plans[] = {"full", "escape", "two", "moves", "close"};
    int chosen = -1;
    for (int i = 0; i < 5; ++i) {
        if (strcmp(plan, plans[i]) == 0) {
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
    return 0;
}
