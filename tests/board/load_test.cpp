// The board under load from many clients at once, and killed in the middle
// of it: every acknowledged game is stored exactly once, and a kill leaves
// nothing half-stored. Traffic goes to 127.0.0.1 only and is bounded in count.
#include "tests/board/board_server.h"
#include "tests/board/games.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

int setting(const char *name, int fallback) {
    const char *value = getenv(name);
    return value ? atoi(value) : fallback;
}

struct Game {
    uint32_t seed = 0;
    std::string body;
};

// `count` games, each on a seed `server` issued, recorded two at a time;
// their seeds are then made old enough for the recordings' clocks.
std::vector<Game> games_for(BoardServer &server, BoardDatabase &db, int count) {
    std::vector<Game> games(static_cast<size_t>(count));
    httplib::Client client = server.client();
    for (Game &game : games) {
        httplib::Result issued = client.Get("/api/seed");
        if (!issued || issued->status != 200) {
            return {};
        }
        game.seed = json::parse(issued->body)["seed"].get<uint32_t>();
    }
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < games.size();) {
            games[i].body =
                submission("load " + std::to_string(i), record_game(games[i].seed, "full"));
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    db.exec("UPDATE seeds SET issued_ms = " + std::to_string(wall_ms() - 3 * 3600 * 1000));
    return games;
}

struct Outcome {
    int status = -1; // -1: no answer
    int retries = 0; // sent again after getting no answer
    int64_t id = 0;
    int64_t score = 0;
    double ms = 0;
};

// Sends every game of `order` once from `clients` threads, to whatever port
// `port` holds when the request starts.
std::vector<Outcome> send_all(const std::vector<Game> &games, const std::vector<size_t> &order,
                              int clients, std::atomic<int> &port,
                              const std::function<void(size_t acknowledged)> &after = nullptr) {
    std::vector<Outcome> outcomes(order.size());
    std::atomic<size_t> next{0}, acknowledged{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            for (size_t i; (i = next++) < order.size();) {
                // A request that gets no answer (the board was killed under
                // it) is sent again, as a client would, once the board is back.
                auto start = Clock::now();
                Outcome &outcome = outcomes[i];
                auto send = [&] {
                    httplib::Client client("127.0.0.1", port.load());
                    client.set_read_timeout(120, 0);
                    return client.Post("/api/games", games[order[i]].body, "application/json");
                };
                httplib::Result result = send();
                while (!result && outcome.retries < 100) {
                    ++outcome.retries;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    result = send();
                }
                outcome.ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!result) {
                    continue;
                }
                outcome.status = result->status;
                if (result->status == 201) {
                    json entry = json::parse(result->body);
                    outcome.id = entry["id"].get<int64_t>();
                    outcome.score = entry["score"].get<int64_t>();
                    if (after) {
                        after(++acknowledged);
                    }
                }
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    return outcomes;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// Every acknowledged entry is there with its seed and score, every entry has
// its recording and its seed marked used by it, and the file is sound.
void expect_whole(BoardDatabase &db, const std::vector<Game> &games,
                  const std::vector<size_t> &order, const std::vector<Outcome> &outcomes) {
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].status != 201) {
            continue;
        }
        std::string id = std::to_string(outcomes[i].id);
        EXPECT_EQ(db.number("SELECT seed FROM entries WHERE id = " + id), games[order[i]].seed);
        EXPECT_EQ(db.number("SELECT score FROM entries WHERE id = " + id), outcomes[i].score);
    }
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries e LEFT JOIN recordings r ON r.entry = e.id"
                        " WHERE r.entry IS NULL"),
              0);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries e LEFT JOIN seeds s ON s.seed = e.seed"
                        " WHERE COALESCE(s.used_by, -1) <> e.id"),
              0);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds s LEFT JOIN entries e ON e.id = s.used_by"
                        " WHERE s.used_by IS NOT NULL AND e.id IS NULL"),
              0);
    EXPECT_EQ(db.integrity(), "ok");
}

TEST(BoardLoad, StoresEveryAcknowledgedGameExactlyOnce) {
    // 2,000 submissions of fewer games, each sent several times by different
    // clients: a copy that comes while its game is verified is refused as
    // being verified, and later ones as used; neither runs a verifier.
    const int submissions = 2000;
    const int distinct = setting("ZELVO_BOARD_LOAD_GAMES", 50);
    const int copies = (submissions + distinct - 1) / distinct;
    const int clients = 32;
    std::string dir = make_temp_dir("board");
    auto server = std::make_unique<BoardServer>(
        dir + "/data", ZELVO_BINARY,
        std::vector<std::string>{"--submit-rate", "0", "--seed-rate", "0", "--verify-budget", "0",
                                 "--queue", "64"});
    ASSERT_TRUE(server->listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    std::vector<Game> games = games_for(*server, db, distinct);
    ASSERT_EQ(games.size(), static_cast<size_t>(distinct));

    std::vector<size_t> order;
    for (int c = 0; c < copies; ++c) {
        for (size_t g = 0; g < games.size(); ++g) {
            order.push_back(g);
        }
    }
    order.resize(std::max<size_t>(submissions, games.size()));
    // Copies of one game close together, so some are verified side by side.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::stable_sort(order.begin(), order.end(), [](size_t a, size_t b) { return a / 8 < b / 8; });

    std::atomic<int> port{server->port()};
    auto start = Clock::now();
    std::vector<Outcome> outcomes = send_all(games, order, clients, port);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<int> accepted(games.size(), 0);
    std::vector<double> latencies;
    int refused_as_used = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        latencies.push_back(outcomes[i].ms);
        if (outcomes[i].status == 201) {
            ++accepted[order[i]];
        } else {
            EXPECT_EQ(outcomes[i].status, 409);
            ++refused_as_used;
        }
    }
    for (size_t g = 0; g < games.size(); ++g) {
        EXPECT_EQ(accepted[g], 1) << "game " << g;
    }
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), distinct);
    expect_whole(db, games, order, outcomes);
    printf("load: %zu submissions from %d clients in %.1f s: %d accepted (%.1f verified games "
           "per second), %d refused as used; latency ms p50 %.0f, p95 %.0f, p99 %.0f, max %.0f\n",
           outcomes.size(), clients, seconds, distinct, distinct / seconds, refused_as_used,
           percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 0.99),
           percentile(latencies, 1.0));
    EXPECT_EQ(server->stop(), 0);
}

TEST(BoardLoad, KeepsEveryAcknowledgedGameAcrossSigkill) {
    const int distinct = setting("ZELVO_BOARD_KILL_GAMES", 50);
    std::string dir = make_temp_dir("board");
    const std::vector<std::string> options = {"--submit-rate",   "0", "--seed-rate", "0",
                                              "--verify-budget", "0", "--queue",     "64"};
    auto server = std::make_unique<BoardServer>(dir + "/data", ZELVO_BINARY, options);
    ASSERT_TRUE(server->listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    std::vector<Game> games = games_for(*server, db, distinct);
    ASSERT_EQ(games.size(), static_cast<size_t>(distinct));
    std::vector<size_t> order;
    for (int c = 0; c < 2; ++c) {
        for (size_t g = 0; g < games.size(); ++g) {
            order.push_back(g);
        }
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(11));

    // A third of the way in, the board is killed and started again on the
    // same data; requests meanwhile get no answer and are sent again.
    std::atomic<int> port{server->port()};
    std::mutex restart;
    bool killed = false;
    std::vector<Outcome> outcomes = send_all(games, order, 16, port, [&](size_t acknowledged) {
        std::lock_guard<std::mutex> lock(restart);
        if (!killed && acknowledged >= static_cast<size_t>(distinct / 3)) {
            killed = true;
            server->kill_hard();
            server = std::make_unique<BoardServer>(dir + "/data", ZELVO_BINARY, options);
            port = server->port();
        }
    });
    ASSERT_TRUE(killed);
    ASSERT_TRUE(server->listening());
    size_t acknowledged = 0, retried = 0;
    std::vector<int> accepted(games.size(), 0);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_TRUE(outcomes[i].status == 201 || outcomes[i].status == 409) << outcomes[i].status;
        acknowledged += outcomes[i].status == 201;
        retried += outcomes[i].retries > 0;
        accepted[order[i]] += outcomes[i].status == 201;
    }
    // A game stored just before the kill, whose answer was lost, is refused
    // as used when sent again: at most one acknowledgement per game.
    for (size_t g = 0; g < games.size(); ++g) {
        EXPECT_LE(accepted[g], 1) << "game " << g;
    }
    printf("kill: %zu acknowledged, %zu sent again after the kill, %lld entries stored of %d "
           "games\n",
           acknowledged, retried, static_cast<long long>(db.number("SELECT COUNT(*) FROM entries")),
           distinct);
    // Every game was sent until answered, so every one is stored, once.
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), distinct);
    expect_whole(db, games, order, outcomes);
    EXPECT_LE(static_cast<int64_t>(acknowledged), db.number("SELECT COUNT(*) FROM entries"));
    EXPECT_EQ(server->stop(), 0);
}

} // namespace
