// Verifying a recording: no window, no waits, no table file, and one JSON line
// on standard output that says how the replay went and what every game played
// in it scored:
//
//   {"verdict": "ok", "frames": 3427, "games": [{"ended": "full", "score": 60, "tabs": 10,
//    "tabs_per_step": 10, "moved_while_paused": false}]}
//
// The verdict and the exit status go together: "ok" 0, "diverged" 1, "bad" 2
// (with "reason"), "unfinished" 3. docs/replay-format.md describes them.
#include "app/verify.h"
#include "game/game.h"
#include "shell/frame_list.h"
#include "shell/confine.h"
#include "shell/input.h"
#include "shell/kd.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// One game started from the menu, as far as the replay saw it.
struct PlayedGame {
    const char *ended;       // "full", "left" or "running"
    int score;               // points, as the game counts them
    int tabs;                // triples cleared
    int tabs_per_step;       // triples per speed step in effect (linenum), 5 to 15
    bool moved_while_paused; // a key moved or turned the piece while the game was paused
};

// What the verification has seen. Reached through a pointer, since the command
// line sets the verification up before the game's globals are built.
struct Verification {
    int out = -1;                  // the real standard output, which carries the verdict only
    int screen = SCREEN_BLANK;     // the screen at the last look
    std::vector<PlayedGame> games; // in the order they started
    bool signals_reset = false;    // SDL's quit handlers have been taken back
};
Verification *verification = nullptr;

// The picture folder a verification plays with: img/ in the working folder,
// else beside the game's program, else where the game's artwork is installed.
// The verifier may be started in an empty folder, so it finds its own.
std::string artwork_folder() {
    auto has_font = [](const std::string &folder) {
        return access((folder + "/img/SmallNeon.png").c_str(), R_OK) == 0;
    };
    if (has_font(".")) {
        return ".";
    }
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string program(self, static_cast<size_t>(n));
        std::string folder = program.substr(0, program.rfind('/'));
        if (has_font(folder)) {
            return folder;
        }
    }
#ifdef ZELVO_ART_DIR
    // The installed artwork folder is itself called img.
    std::string installed = ZELVO_ART_DIR;
    if (installed.size() > 4 && installed.compare(installed.size() - 4, 4, "/img") == 0) {
        std::string folder = installed.substr(0, installed.size() - 4);
        if (has_font(folder)) {
            return folder;
        }
    }
#endif
    return "";
}

// Takes the game's own counters into the last game, as the game left them.
void take_counters(PlayedGame &played) {
    played.score = game.matrix.score;
    played.tabs = game.matrix.tabs;
    // The options are out of reach during a game, so the step in effect at its end is the
    // one it was played with.
    played.tabs_per_step = linenum;
    played.moved_while_paused = game.moved_while_paused;
}

// Looks at the game between two reads of the replay: a game starts when the
// screen turns to the game, and ends when it turns to the table (the board
// filled) or anywhere else (Escape). The counters are taken as the game left
// them, before a new game can clear them.
void watch() {
    Verification &v = *verification;
    if (!v.signals_reset) {
        // Nobody reads the window's events, so a request to stop ends the
        // verifier as it would any program, instead of waiting in the queue.
        v.signals_reset = true;
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
    int screen = kdhwnd.screen;
    if (screen == v.screen) {
        return;
    }
    if (v.screen == SCREEN_GAME) {
        PlayedGame &last = v.games.back();
        last.ended = screen == SCREEN_SCORES ? "full" : "left";
        take_counters(last);
    }
    if (screen == SCREEN_GAME) {
        v.games.push_back({"running", 0, 0, linenum, false});
    }
    v.screen = screen;
}

// `text` as a JSON string, quotes included.
std::string json_string(const char *text) {
    std::string out = "\"";
    for (const char *p = text; *p != '\0'; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            out += escaped;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// Prints the verdict line on the real standard output.
void ended(ReplayEnd how, uint32_t frame, const char *problem) {
    Verification &v = *verification;
    static const char *const verdicts[] = {"ok", "diverged", "unfinished", "diverged", "bad"};
    if (how != REPLAY_BAD) {
        watch();
    }
    // A game still on the board when the run ends was left by closing the
    // window; one still on it when the recording stops was never finished.
    if (v.screen == SCREEN_GAME && !v.games.empty()) {
        PlayedGame &last = v.games.back();
        last.ended = how == REPLAY_OK ? "left" : "running";
        take_counters(last);
    }
    std::string line = "{\"verdict\": \"" + std::string(verdicts[how]) +
                       "\", \"frames\": " + std::to_string(frame) + ", \"games\": [";
    for (size_t i = 0; i < v.games.size(); ++i) {
        const PlayedGame &g = v.games[i];
        line += i > 0 ? ", " : "";
        line += "{\"ended\": \"" + std::string(g.ended) +
                "\", \"score\": " + std::to_string(g.score) +
                ", \"tabs\": " + std::to_string(g.tabs) +
                ", \"tabs_per_step\": " + std::to_string(g.tabs_per_step) +
                ", \"moved_while_paused\": " + (g.moved_while_paused ? "true" : "false") + "}";
    }
    line += "]";
    if (problem != nullptr) {
        line += ", \"reason\": " + json_string(problem);
    }
    line += "}\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(v.out, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

void verify_begin(const char *path) {
    verification = new Verification;
    // Every options' Apply frees and loads every picture again, a few
    // megabytes each time. By default the allocator hands such blocks back
    // to the system and takes them anew, so each load pays for faulting in
    // fresh pages, most of a crowded frame's cost. Kept in the heap, they
    // are reused: the verifier holds about what it held at its peak, and
    // does the same work in a fraction of the time. (The page's allocator
    // is another, and the page never verifies.)
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
    // Everything the game prints goes nowhere; the verdict alone goes out.
    fflush(stdout);
    verification->out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (verification->out < 0 || nowhere < 0) {
        fprintf(stderr, "Zelvo: cannot set the output aside for --verify: %s\n", strerror(errno));
        exit(4);
    }
    dup2(nowhere, STDOUT_FILENO);
    close(nowhere);

    // The recording is opened here, in the caller's folder, and read only once
    // the verifier is confined; non-blocking, so a FIFO cannot hold it up.
    int recording = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int open_error = errno;

    // No window: SDL's dummy driver, and frames are never drawn.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    draw_for_nobody();

    // The pictures are read from their own folder. A verification writes
    // nothing, wherever it runs.
    // Entered through img/ itself and then its real parent: once a verifier
    // started as root has become nobody, a path through a folder only root
    // may enter (a link into root's home, say) no longer opens, while names
    // below the working folder still do.
    std::string art = artwork_folder();
    if (art.empty() || chdir((art + "/img").c_str()) != 0 || chdir("..") != 0) {
        fprintf(stderr, "Zelvo: --verify finds no artwork (img/ here, beside the game or "
                        "installed)\n");
        exit(4);
    }
    // The font is loaded once before the walls go up, so that a verifier
    // without its artwork says so here, and whatever the picture readers
    // need of the system is in memory before nothing more can be opened.
    SDL_Surface *font_picture = IMG_Load("img/SmallNeon.png");
    if (font_picture == nullptr) {
        fprintf(stderr, "Zelvo: --verify cannot read its font img/SmallNeon.png\n");
        exit(4);
    }
    SDL_FreeSurface(font_picture);

    // From here on the recording may try anything: the verifier takes away
    // from itself all it does not need to replay it. The artwork folder stays
    // readable, since the options' Apply loads every picture again.
    std::string note;
    if (const char *problem = confine_process("img", note)) {
        fprintf(stderr, "Zelvo: --verify cannot confine itself: %s\n", problem);
        exit(4);
    }
    if (!note.empty()) {
        fprintf(stderr, "Zelvo: %s\n", note.c_str());
    }

    ReplayOptions options;
    options.fast = true;
    options.windowless = true;
    options.watch = watch;
    options.ended = ended;
    // A recording that could not be opened is refused for the reason it had.
    errno = open_error;
    input_replay_from(recording, path, options);
}
