// Start-up from main to the first flipped frame, and the peak resident memory
// of a whole run, each beside a bare SDL program that opens the same window
// and loads the same files.
#include "bench/bare_sdl.h"
#include "bench/ratio.h"
#include "bench/world.h"
#include "shell/kd.h"
#include "tests/support/seams.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// The game's own main, renamed in its object file so that it can be linked here.
extern "C" int zelvo_main(int argc, char **argv);

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point first_flip; // when the game's first frame reached the screen
double first_flip_cpu = 0;    // the thread's processor time then, ns
bool flipped = false;         // the game's first frame was flipped

// The SDL_Flip seam's hook: notes the first flip and ends the frame loop there.
void stop_at_first_flip() {
    if (!flipped) {
        first_flip = Clock::now();
        first_flip_cpu = thread_cpu_ns();
        flipped = true;
    }
    kdhwnd.active = 0;
}

// Sends standard output to /dev/null while it lives: every start-up prints
// its two lines, which would bury the benchmark's table.
class Quiet {
public:
    Quiet() {
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~Quiet() {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    int saved;
};

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The game's main, stopped after its first frame; the rest of the run (the
// loop's end, SDL_Quit) is not timed. The row shows wall time; the processor
// time of the same stretch is returned for the ratio.
double game_startup(benchmark::State &state) {
    Quiet quiet;
    double cpu = 0;
    for (auto _ : state) {
        world_close();
        seams::reset();
        seams::after_flip = stop_at_first_flip;
        flipped = false;
        char name[] = "Zelvo";
        char *argv[] = {name, nullptr};
        Clock::time_point start = Clock::now();
        double start_cpu = thread_cpu_ns();
        zelvo_main(1, argv);
        seams::after_flip = nullptr;
        if (!flipped) {
            state.SkipWithError("the game flipped no frame");
            break;
        }
        state.SetIterationTime(seconds_between(start, first_flip));
        cpu += first_flip_cpu - start_cpu;
    }
    world_close();
    seams::reset();
    return cpu / iterations(state);
}

// The same window, files and first frame with bare SDL calls.
double bare_startup(benchmark::State &state) {
    world_close();
    double cpu = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        double start_cpu = thread_cpu_ns();
        SDL_Surface *display = bare_open();
        BareFiles files;
        if (display == nullptr || !bare_load(files)) {
            state.SkipWithError("bare start-up failed");
            break;
        }
        bare_frame(display, files);
        state.SetIterationTime(seconds_between(start, Clock::now()));
        cpu += thread_cpu_ns() - start_cpu;
        bare_free(files);
        SDL_Quit();
    }
    return cpu / iterations(state);
}

// How long each program runs before it is told to quit: long enough for the
// game's intro to hand over to the menu, s.
const int RUN_SECONDS = 5;

// A program started in a working directory of its own that holds the artwork.
struct Child {
    pid_t pid = -1;
    std::filesystem::path dir;
};

Child start_child(const char *program, const std::filesystem::path &art) {
    Child child;
    char pattern[] = "/tmp/zelvo-bench.XXXXXX";
    const char *tmp = mkdtemp(pattern);
    if (tmp == nullptr) {
        return child;
    }
    child.dir = tmp;
    std::filesystem::create_directory_symlink(art, child.dir / "img");
    std::string out = (child.dir / "out").string();
    child.pid = fork();
    if (child.pid == 0) {
        if (chdir(tmp) != 0) {
            _exit(127);
        }
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    return child;
}

// What a child left behind once it ended.
struct Finished {
    long peak_kib = 0;  // largest resident set, KiB
    bool clean = false; // ended by itself with status 0
    std::string out;    // its standard output
};

// Tells the child to quit as a window manager or a shutdown would, waits for
// it and removes its working directory.
Finished finish_child(const Child &child) {
    Finished f;
    if (child.pid <= 0) {
        return f;
    }
    kill(child.pid, SIGTERM);
    int status = 0;
    struct rusage usage {};
    if (wait4(child.pid, &status, 0, &usage) == child.pid) {
        f.peak_kib = usage.ru_maxrss;
        f.clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::ifstream in(child.dir / "out");
    std::stringstream text;
    text << in.rdbuf();
    f.out = text.str();
    std::filesystem::remove_all(child.dir);
    return f;
}

// Both programs run side by side for the same time, then get SIGTERM, which
// SDL turns into a quit event: the game must answer it as a window close
// ("Quit called!", status 0) for the run to count.
void BM_PeakMemory(benchmark::State &state) {
    std::error_code missing;
    std::filesystem::path art = std::filesystem::canonical("img", missing);
    if (missing) {
        state.SkipWithError("no img/ in the working directory");
        return;
    }
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        Child game = start_child(ZELVO_BINARY, art);
        Child bare = start_child(ZELVO_BARE_WINDOW, art);
        std::this_thread::sleep_for(std::chrono::seconds(RUN_SECONDS));
        Finished g = finish_child(game);
        Finished b = finish_child(bare);
        state.SetIterationTime(seconds_between(start, Clock::now()));
        if (!g.clean || g.out.find("Quit called!") == std::string::npos) {
            state.SkipWithError("the game did not end by its quit event");
            break;
        }
        if (!b.clean || b.peak_kib <= 0) {
            state.SkipWithError("the bare program did not end by its quit event");
            break;
        }
        state.counters["game_peak_KiB"] = static_cast<double>(g.peak_kib);
        state.counters["bare_peak_KiB"] = static_cast<double>(b.peak_kib);
        state.counters["bare_ratio"] = static_cast<double>(g.peak_kib) / b.peak_kib;
    }
}

int register_all() {
    auto rows = register_pair("startup/main_to_first_flip", bare_startup, game_startup);
    rows.first->UseManualTime()->Unit(benchmark::kMillisecond);
    rows.second->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("memory/peak_rss_whole_run", BM_PeakMemory)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    return 0;
}

[[maybe_unused]] const int registered = register_all();

} // namespace
