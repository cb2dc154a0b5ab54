// How fast the game verifies a recording compared with the time it took to
// play, and how many submissions a second the board takes with every core
// verifying. Set ZELVO_BENCH_RECORDING to a long recorded game (ten minutes
// of play makes the figure in docs/board.md); without it, a game the recorder
// plays is used.
#include "tests/board/board_server.h"
#include "tests/board/games.h"
#include "tests/support/process.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The span of a recording's own clock, in ms: its last tick less its first.
double clock_span_ms(const std::string &recording) {
    long long first = -1, last = 0, frame = 0, value = 0;
    for (size_t at = 0; (at = recording.find("\nt ", at)) != std::string::npos; ++at) {
        if (sscanf(recording.c_str() + at + 1, "t %lld %lld", &frame, &value) == 2) {
            first = first < 0 ? value : first;
            last = value;
        }
    }
    return first < 0 ? 0 : static_cast<double>(last - first);
}

void verify_speed(benchmark::State &state) {
    const char *given = getenv("ZELVO_BENCH_RECORDING");
    std::string recording = given ? read_file(given) : record_game(12345, "moves");
    std::string dir = make_temp_dir("verify-bench");
    write_file(dir + "/game.rep", recording);
    // Started and waited for directly: a helper that polls its child's
    // output would add its own polling interval to every run.
    std::string game = dir + "/game.rep", verdict = dir + "/verdict";
    char *argv[] = {const_cast<char *>(ZELVO_BINARY), const_cast<char *>("--verify"), game.data(),
                    nullptr};
    char video[] = "SDL_VIDEODRIVER=dummy";
    char *envp[] = {video, nullptr};
    double wall_ms = 0;
    struct rusage before;
    getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, verdict.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp) == 0) {
            waitpid(pid, &status, 0);
        }
        wall_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        posix_spawn_file_actions_destroy(&actions);
        if (read_file(verdict).find("\"verdict\": \"ok\"") == std::string::npos) {
            state.SkipWithError("the verifier did not find the game exact");
            return;
        }
    }
    // On a busy machine the wall clock also counts the waits for a core; the
    // processor time the verifiers used is the cost of one core's work.
    struct rusage after;
    getrusage(RUSAGE_CHILDREN, &after);
    auto ms = [](const struct timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    double cpu_ms =
        ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime);
    double runs = static_cast<double>(state.iterations());
    double played = clock_span_ms(recording);
    state.counters["played_s"] = played / 1000;
    state.counters["x_real_time"] = played / (wall_ms / runs);
    state.counters["x_processor_time"] = played / std::max(cpu_ms / runs, 0.001);
}
BENCHMARK(verify_speed)
    ->Name("scoreboard/verify/speed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void submissions(benchmark::State &state) {
    const int games = 100;
    std::string dir = make_temp_dir("submit-bench");
    BoardServer server(
        dir + "/data", ZELVO_BINARY,
        {"--submit-rate", "0", "--seed-rate", "0", "--verify-budget", "0", "--queue", "256"});
    BoardDatabase db(dir + "/data/board.sqlite");
    httplib::Client client = server.client();
    std::vector<std::string> bodies;
    for (int i = 0; i < games; ++i) {
        httplib::Result seed = client.Get("/api/seed");
        uint32_t n = nlohmann::json::parse(seed->body)["seed"].get<uint32_t>();
        bodies.push_back(submission("bench", record_game(n, "full")));
    }
    db.exec("UPDATE seeds SET issued_ms = " + std::to_string(wall_ms() - 3 * 3600 * 1000));
    unsigned clients = 2 * std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        std::atomic<int> next{0}, accepted{0};
        std::vector<std::thread> threads;
        for (unsigned c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                httplib::Client own = server.client();
                for (int i; (i = next++) < games;) {
                    httplib::Result r =
                        own.Post("/api/games", bodies[static_cast<size_t>(i)], "application/json");
                    accepted += r && r->status == 201;
                }
            });
        }
        for (std::thread &t : threads) {
            t.join();
        }
        if (accepted != games) {
            state.SkipWithError("not every game was accepted");
            return;
        }
    }
    state.counters["submissions_per_s"] =
        benchmark::Counter(games, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(submissions)
    ->Name("scoreboard/submissions")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
