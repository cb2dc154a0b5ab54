// The board's pages with a million entries stored: the real server as a
// process on a loopback port, asked over HTTP, as a visitor would.
#include "tests/board/board_server.h"
#include "tests/support/process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int ENTRIES = 1000000;

// One board for every row: made once, filled with a million entries of
// random scores straight into its file while it is stopped.
BoardServer &million_board() {
    static std::unique_ptr<BoardServer> server;
    if (!server) {
        static std::string data = make_temp_dir("board-bench") + "/data";
        BoardServer(data, ZELVO_BINARY).stop();
        BoardDatabase db(data + "/board.sqlite");
        db.exec("INSERT INTO entries (name, score, tabs, created_ms, seed)"
                " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(ENTRIES) +
                ") SELECT 'player ' || i, abs(random()) % 200000, abs(random()) % 2000,"
                " 1800000000000, i FROM n");
        server = std::make_unique<BoardServer>(data, ZELVO_BINARY);
    }
    return *server;
}

// Times each request and reports the 99th percentile beside the mean.
void ask(benchmark::State &state, const std::function<std::string(int64_t)> &path) {
    BoardServer &server = million_board();
    httplib::Client client = server.client();
    std::vector<double> ms;
    int64_t i = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        httplib::Result result = client.Get(path(i++));
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (!result || result->status != 200) {
            state.SkipWithError("the board did not answer 200");
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["entries"] = ENTRIES;
}

void page_best_100(benchmark::State &state) {
    ask(state, [](int64_t) { return std::string("/"); });
}
BENCHMARK(page_best_100)
    ->Name("scoreboard/page/best_100")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);

// An entry's own page ranks it among all the others.
void page_entry(benchmark::State &state) {
    ask(state, [](int64_t i) { return "/games/" + std::to_string(1 + (i * 7919) % ENTRIES); });
}
BENCHMARK(page_entry)
    ->Name("scoreboard/page/entry")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

void list_deep(benchmark::State &state) {
    ask(state, [](int64_t i) {
        return "/api/games?limit=100&offset=" + std::to_string((i * 104729) % (ENTRIES - 100));
    });
}
BENCHMARK(list_deep)
    ->Name("scoreboard/api/deep_offset")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

} // namespace
