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
    std::string recording = given ? read_file(given) : record_game(12345, "full");
    std::string dir = make_temp_dir("verify-bench");
    write_file(dir + "/game.rep", recording);
    double wall_ms = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ProcessResult run = run_process({ZELVO_BINARY, "--verify", dir + "/game.rep"}, dir,
                                        {"SDL_VIDEODRIVER=dummy"}, -1, 600);
        wall_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (run.out.find("\"verdict\"") == std::string::npos) {
            state.SkipWithError("the verifier gave no verdict");
            return;
        }
    }
    double played = clock_span_ms(recording);
    state.counters["played_s"] = played / 1000;
    state.counters["x_real_time"] = played / (wall_ms / static_cast<double>(state.iterations()));
}
BENCHMARK(verify_speed)
    ->Name("scoreboard/verify/speed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void submissions(benchmark::State &state) {
    const int games = 100;
    std::string dir = make_temp_dir("submit-bench");
    BoardServer server(dir + "/data", ZELVO_BINARY,
                       {"--submit-rate", "0", "--seed-rate", "0", "--queue", "256"});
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
