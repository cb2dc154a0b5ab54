// Submissions a second and the board page's latency while they run, for one
// board process on SQLite, one on PostgreSQL and two on one PostgreSQL, all on
// this machine. PostgreSQL runs in a throw-away cluster made for the run
// (tests/board/pg_cluster.py); the processes share the machine's cores.
#include "tests/board/board_server.h"
#include "tests/board/games.h"
#include "tests/support/process.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The cluster's info folder, started on first use and stopped at exit.
std::string cluster_info() {
    // The static's initialiser runs once, on the first call. A failed start is kept as an empty
    // string, so later calls report the failure again without another try.
    static std::string info = [] {
        std::string folder = make_temp_dir("bench-pg") + "/info";
        std::string script = std::string(ZELVO_SOURCE_DIR) + "/tests/board/pg_cluster.py";
        if (system(("'" + script + "' start '" + folder + "' >/dev/null").c_str()) != 0) {
            return std::string();
        }
        // Static because the exit handler captures nothing and runs after this lambda has
        // returned. It must be built before atexit is called: exit work runs in reverse order, so
        // the handler still finds the string alive.
        static std::string stop = "'" + script + "' stop '" + folder + "'";
        atexit([] {
            if (system(stop.c_str()) != 0) {
                fprintf(stderr, "the benchmark's PostgreSQL cluster did not stop\n");
            }
        });
        return folder;
    }();
    return info;
}

// Takes a copy, so sorting leaves the caller's order alone. The index is p times the count,
// rounded down: of 10 values, 0.5 picks index 5 and 0.99 picks index 9. The clamp keeps p = 1
// inside the vector.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// state.range(0): 0 SQLite, 1 PostgreSQL; state.range(1): board processes.
void cluster_submissions(benchmark::State &state) {
    const bool postgresql = state.range(0) == 1;
    const int processes = static_cast<int>(state.range(1));
    const int games = 100;
    if (postgresql) {
        std::string info = cluster_info();
        if (info.empty()) {
            state.SkipWithError("no PostgreSQL cluster could be made");
            return;
        }
        setenv("ZELVO_TEST_POSTGRESQL", info.c_str(), 1);
    } else {
        // The variable outlives a row in this process's environment, so the SQLite row clears what
        // a PostgreSQL row may have set.
        unsetenv("ZELVO_TEST_POSTGRESQL");
    }
    std::string dir = make_temp_dir("cluster-bench");
    std::vector<std::string> options = {"--submit-rate",   "0", "--seed-rate", "0",
                                        "--verify-budget", "0", "--queue",     "256"};
    std::vector<std::unique_ptr<BoardServer>> boards;
    std::string database = postgresql_for(dir + "/0");
    for (int p = 0; p < processes; ++p) {
        std::vector<std::string> own = options;
        if (p > 0) {
            // Without this, each further process would not be pointed at the database where the
            // first one keeps its seeds, and those seeds are used for games sent to every process.
            own.insert(own.end(), {"--database", database}); // the first board's database
        }
        boards.push_back(
            std::make_unique<BoardServer>(dir + "/" + std::to_string(p), ZELVO_BINARY, own));
        if (!boards.back()->listening()) {
            state.SkipWithError("a board did not start");
            return;
        }
    }
    BoardDatabase db(dir + "/0/board.sqlite");
    httplib::Client client = boards[0]->client();
    std::vector<std::string> bodies;
    // Seeds are fetched and games recorded before the timed loop, so that only the sending is
    // measured. Each game has a seed of its own, asked of the first board.
    for (int i = 0; i < games; ++i) {
        httplib::Result seed = client.Get("/api/seed");
        if (!seed || seed->status != 200) {
            state.SkipWithError("no seed");
            return;
        }
        uint32_t n = nlohmann::json::parse(seed->body)["seed"].get<uint32_t>();
        bodies.push_back(submission("bench", record_game(n, "full")));
    }
    // Has no WHERE clause, so every seed in the table is dated three hours (10,800,000 ms) back.
    // It has to come after the last seed is fetched and before the first game is sent.
    db.exec("UPDATE seeds SET issued_ms = " + std::to_string(wall_ms() - 3 * 3600 * 1000));

    // Two clients a core send the games, shared out over the processes in
    // turn; meanwhile a reader asks for the board page every 20 ms.
    unsigned clients = 2 * std::max(1u, std::thread::hardware_concurrency());
    std::vector<double> page_ms;
    for (auto _ : state) {
        std::atomic<int> next{0}, accepted{0};
        std::atomic<bool> done{false};
        // Only this thread writes page_ms, and the vector is read after the join, so it needs no
        // lock. Pages that fail are left out of the latencies.
        std::thread reader([&] {
            for (int i = 0; !done; ++i) {
                httplib::Client own = boards[static_cast<size_t>(i % processes)]->client();
                auto start = Clock::now();
                httplib::Result page = own.Get("/");
                if (page && page->status == 200) {
                    page_ms.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::vector<std::thread> threads;
        for (unsigned c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                httplib::Client own = boards[c % static_cast<unsigned>(processes)]->client();
                // The atomic counter hands each index to exactly one thread. A thread that draws
                // 100 or more stops, so the counter ends above the number of games.
                for (int i; (i = next++) < games;) {
                    httplib::Result r =
                        own.Post("/api/games", bodies[static_cast<size_t>(i)], "application/json");
                    // Adds 1 for a 201 answer and 0 for any other status or for no answer at all.
                    accepted += r && r->status == 201;
                }
            });
        }
        for (std::thread &t : threads) {
            t.join();
        }
        // Set only once all senders have finished, so the reader samples the whole stretch under
        // load. The join must come before the check below, since destroying a running std::thread
        // ends the process.
        done = true;
        reader.join();
        if (accepted != games) {
            state.SkipWithError("not every game was accepted");
            return;
        }
    }
    // The rate counter scales by the iterations and divides by the elapsed time: 100 games in 4 s
    // show as 25.
    state.counters["submissions_per_s"] =
        benchmark::Counter(games, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["page_p50_ms"] = percentile(page_ms, 0.5);
    state.counters["page_p99_ms"] = percentile(page_ms, 0.99);
    state.counters["page_reads"] = static_cast<double>(page_ms.size());
    for (auto &board : boards) {
        board->stop();
    }
}
// One iteration, because the bodies are prepared once and a second pass would send the same games
// again. Real time, because the work is done in other threads and processes, which this thread's
// processor time does not cover.
BENCHMARK(cluster_submissions)
    ->Name("scoreboard/cluster")
    ->ArgNames({"postgresql", "processes"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
