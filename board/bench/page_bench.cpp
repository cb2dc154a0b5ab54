// The board's pages with a million entries stored: the real server as a
// process on a loopback port, asked over HTTP by one keep-alive client, as a
// visitor's browser would. On PostgreSQL when ZELVO_TEST_POSTGRESQL names a
// cluster that tests/board/pg_cluster.py started.
#include "board/storage.h"
#include "tests/board/board_server.h"
#include "tests/support/process.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int ENTRIES = 1000000;
// A recording of about a minute of play, as the recorder's games run
// (28 to 32 bytes a frame, 33 frames a second).
constexpr int RECORDING_BYTES = 60000;
constexpr int RECORDINGS = 1000;

std::string data_dir() {
    static std::string data = make_temp_dir("board-bench") + "/data";
    return data;
}

// What the database takes on disk, in bytes.
double database_bytes(BoardDatabase &db) {
    if (db.postgresql()) {
        return static_cast<double>(db.number("SELECT pg_database_size(current_database())"));
    }
    struct stat st;
    return stat((data_dir() + "/board.sqlite").c_str(), &st) == 0 ? static_cast<double>(st.st_size)
                                                                  : 0;
}

double bytes_per_entry = 0, bytes_per_recording = 0;

// One board for every row: made once, filled with a million entries of
// random scores straight into its database while it is stopped (the counts
// per score follow through SQLite's trigger; PostgreSQL's are made after the
// fill, in one statement), then a thousand recordings of a minute's game,
// to see what a recording adds.
BoardServer &million_board() {
    static std::unique_ptr<BoardServer> server;
    if (!server) {
        std::string data = data_dir();
        BoardServer(data, ZELVO_BINARY).stop();
        BoardDatabase db(data + "/board.sqlite");
        double empty = database_bytes(db);
        if (db.postgresql()) {
            // The counting trigger would write eight count rows per entry, a
            // million times over: it is held off for the fill, and the counts
            // are made afterwards in one grouped statement, as the migration
            // that brought them makes them.
            db.exec("ALTER TABLE entries DISABLE TRIGGER entry_counted");
            // Numbered 1 to ENTRIES, as the rows ask for them: the test
            // helper moves the board's numbering past them after each
            // statement, so an empty table's sequence may already be past 1.
            db.exec("INSERT INTO entries (id, name, score, tabs, created_ms, seed)"
                    " SELECT i, 'player ' || i, floor(random() * 200000), floor(random() * 2000),"
                    " 1800000000000, i FROM generate_series(1, " +
                    std::to_string(ENTRIES) + ") i");
            db.exec("ALTER TABLE entries ENABLE TRIGGER entry_counted");
            db.exec("DELETE FROM score_counts");
            db.exec("INSERT INTO score_counts SELECT tabs_per_step, shift, score >> shift,"
                    " COUNT(*) FROM entries, score_levels GROUP BY 1, 2, 3");
            // A board that has run a while has been vacuumed: its rows are
            // marked visible to all, so counts read the index alone, and
            // the first reads do not write. The checkpoint keeps one out of
            // the timed rows.
            db.exec("VACUUM ANALYZE");
            db.exec("CHECKPOINT");
        } else {
            db.exec("INSERT INTO entries (name, score, tabs, created_ms, seed)"
                    " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(ENTRIES) +
                    ") SELECT 'player ' || i, abs(random()) % 200000, abs(random()) % 2000,"
                    " 1800000000000, i FROM n");
        }
        double filled = database_bytes(db);
        bytes_per_entry = (filled - empty) / ENTRIES;
        std::string text(RECORDING_BYTES, 'k');
        db.exec("INSERT INTO recordings (entry, text) SELECT id, '" + text +
                "' FROM entries WHERE id <= " + std::to_string(RECORDINGS));
        bytes_per_recording = (database_bytes(db) - filled) / RECORDINGS;
        server = std::make_unique<BoardServer>(data, ZELVO_BINARY);
    }
    return *server;
}

void report(benchmark::State &state, std::vector<double> &ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["entries"] = ENTRIES;
    state.counters["db_bytes_per_entry"] = bytes_per_entry;
    state.counters["db_bytes_per_60KB_recording"] = bytes_per_recording;
}

// Times each request, on one kept-alive connection (argument 1, as a
// browser asks) or on a connection of its own each (0); reports the median
// and the 99th percentile.
void ask(benchmark::State &state, const std::function<std::string(int64_t)> &path) {
    BoardServer &server = million_board();
    httplib::Client client = server.client();
    client.set_keep_alive(state.range(0) != 0);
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
    report(state, ms);
}

// The storage's own part of a page, called in this process on the same
// database while the board runs: what the database costs without HTTP.
void stored(benchmark::State &state, const std::function<void(BoardStorage &, int64_t)> &call) {
    million_board();
    std::string postgresql = postgresql_for(data_dir());
    std::unique_ptr<BoardStorage> storage = postgresql.empty()
                                                ? open_sqlite_storage(data_dir() + "/board.sqlite")
                                                : open_postgresql_storage(postgresql);
    std::vector<double> ms;
    int64_t i = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        call(*storage, i++);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    report(state, ms);
}

// A game anywhere on the board: entries are numbered 1 to ENTRIES.
int64_t some_entry(int64_t i) {
    return 1 + (i * 7919) % ENTRIES;
}

void page_best_100(benchmark::State &state) {
    ask(state, [](int64_t) { return std::string("/"); });
}
BENCHMARK(page_best_100)
    ->Name("scoreboard/page/best_100")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000)
    ->ArgName("keep_alive")
    ->Arg(1)
    ->Arg(0);

// An entry's own page ranks it among all the others.
void page_entry(benchmark::State &state) {
    ask(state, [](int64_t i) { return "/games/" + std::to_string(some_entry(i)); });
}
BENCHMARK(page_entry)
    ->Name("scoreboard/page/entry")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000)
    ->ArgName("keep_alive")
    ->Arg(1)
    ->Arg(0);

// The board's page of the 100 games after any game: its "Next" link.
void page_after(benchmark::State &state) {
    ask(state, [](int64_t i) { return "/?after=" + std::to_string(some_entry(i)); });
}
BENCHMARK(page_after)
    ->Name("scoreboard/page/after")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000)
    ->ArgName("keep_alive")
    ->Arg(1)
    ->Arg(0);

void list_after(benchmark::State &state) {
    ask(state,
        [](int64_t i) { return "/api/games?limit=100&after=" + std::to_string(some_entry(i)); });
}
BENCHMARK(list_after)
    ->Name("scoreboard/api/after_any_game")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000)
    ->ArgName("keep_alive")
    ->Arg(1)
    ->Arg(0);

// The deepest offset a list may still ask for.
void list_offset(benchmark::State &state) {
    ask(state, [](int64_t i) {
        return "/api/games?limit=100&offset=" + std::to_string((i * 104729) % 10001);
    });
}
BENCHMARK(list_offset)
    ->Name("scoreboard/api/offset_up_to_10000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(500)
    ->ArgName("keep_alive")
    ->Arg(1)
    ->Arg(0);

void storage_rank(benchmark::State &state) {
    stored(state,
           [](BoardStorage &s, int64_t i) { benchmark::DoNotOptimize(s.rank(some_entry(i))); });
}
BENCHMARK(storage_rank)
    ->Name("scoreboard/storage/rank")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2000);

void storage_count(benchmark::State &state) {
    stored(state, [](BoardStorage &s, int64_t) {
        benchmark::DoNotOptimize(s.count(DEFAULT_TABS_PER_STEP));
    });
}
BENCHMARK(storage_count)
    ->Name("scoreboard/storage/count")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2000);

void storage_best(benchmark::State &state) {
    stored(state, [](BoardStorage &s, int64_t) {
        benchmark::DoNotOptimize(s.best(DEFAULT_TABS_PER_STEP, 0, 100));
    });
}
BENCHMARK(storage_best)
    ->Name("scoreboard/storage/best_100")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);

void storage_after(benchmark::State &state) {
    stored(state, [](BoardStorage &s, int64_t i) {
        std::optional<BoardEntry> last = s.entry(some_entry(i));
        benchmark::DoNotOptimize(s.after(*last, 100));
    });
}
BENCHMARK(storage_after)
    ->Name("scoreboard/storage/after_any_game")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);

} // namespace
