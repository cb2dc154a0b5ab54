// Two board processes on one PostgreSQL database, as a board behind a proxy
// runs them: a seed is used once across both, the rate limits hold across
// both, and a process that dies loses nothing that either acknowledged.
// Traffic goes to 127.0.0.1 only and is bounded in count.
#include "tests/board/board_server.h"
#include "tests/board/games.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using json = nlohmann::json;

// Two boards with data folders of their own on the database of the first.
struct TwoBoards {
    std::string dir = make_temp_dir("cluster");
    std::string database = postgresql_for(dir + "/a");
    std::vector<std::string> options;
    std::unique_ptr<BoardServer> a, b;

    explicit TwoBoards(std::vector<std::string> extra) : options(std::move(extra)) {
        if (database.empty()) {
            return; // SQLite: one process per file; the tests skip
        }
        a = std::make_unique<BoardServer>(dir + "/a", ZELVO_BINARY, options);
        b = start_b();
    }
    std::unique_ptr<BoardServer> start_b() {
        std::vector<std::string> to_a = options;
        to_a.insert(to_a.end(), {"--database", database}); // the last --database counts
        return std::make_unique<BoardServer>(dir + "/b", ZELVO_BINARY, to_a);
    }
    BoardDatabase db() { return BoardDatabase(dir + "/a/board.sqlite"); }
};

// A game on a seed issued by `board`, its seed made old enough for its clock.
std::string game_from(BoardServer &board, BoardDatabase &db, const std::string &name,
                      uint32_t &seed) {
    httplib::Result issued = board.client().Get("/api/seed");
    if (!issued || issued->status != 200) {
        return "";
    }
    seed = json::parse(issued->body)["seed"].get<uint32_t>();
    std::string body = submission(name, record_game(seed, "full"));
    db.exec("UPDATE seeds SET issued_ms = " + std::to_string(wall_ms() - 3 * 3600 * 1000) +
            " WHERE seed = " + std::to_string(seed));
    return body;
}

// Sends `body` to both boards at the same moment; returns their two statuses.
std::pair<int, int> send_to_both(BoardServer &a, BoardServer &b, const std::string &body) {
    std::mutex mutex;
    std::condition_variable go;
    int ready = 0;
    auto send = [&](BoardServer &board, int &status) {
        httplib::Client client = board.client();
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++ready;
            go.notify_all();
            go.wait(lock, [&] { return ready == 2; });
        }
        httplib::Result result = client.Post("/api/games", body, "application/json");
        status = result ? result->status : -1;
    };
    int first = 0, second = 0;
    std::thread one([&] { send(a, first); });
    std::thread two([&] { send(b, second); });
    one.join();
    two.join();
    return {first, second};
}

TEST(BoardCluster, UsesASeedOnceWhenTwoBoardsGetItAtTheSameMoment) {
    TwoBoards boards({"--submit-rate", "0", "--seed-rate", "0", "--verify-budget", "0"});
    if (boards.database.empty()) {
        GTEST_SKIP() << "several boards share PostgreSQL only (ZELVO_TEST_POSTGRESQL unset)";
    }
    ASSERT_TRUE(boards.a->listening() && boards.b->listening());
    BoardDatabase db = boards.db();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        uint32_t seed = 0;
        // The seed comes from either board: both know it.
        std::string body =
            game_from(round % 2 ? *boards.b : *boards.a, db, "same " + std::to_string(round), seed);
        ASSERT_FALSE(body.empty());
        std::pair<int, int> statuses = send_to_both(*boards.a, *boards.b, body);
        EXPECT_TRUE((statuses.first == 201 && statuses.second == 409) ||
                    (statuses.first == 409 && statuses.second == 201))
            << "statuses " << statuses.first << " and " << statuses.second;
        EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries WHERE seed = " + std::to_string(seed)),
                  1);
    }
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 6);
    EXPECT_EQ(boards.a->stop(), 0);
    EXPECT_EQ(boards.b->stop(), 0);
}

TEST(BoardCluster, HoldsTheRateLimitAcrossBoards) {
    // Four seeds at once per address, then one every ten minutes.
    TwoBoards boards({"--seed-rate", "4/600000"});
    if (boards.database.empty()) {
        GTEST_SKIP() << "several boards share PostgreSQL only (ZELVO_TEST_POSTGRESQL unset)";
    }
    ASSERT_TRUE(boards.a->listening() && boards.b->listening());
    std::vector<int> statuses;
    std::string retry_after;
    for (int i = 0; i < 8; ++i) {
        httplib::Result result = (i % 2 ? *boards.b : *boards.a).client().Get("/api/seed");
        ASSERT_TRUE(result);
        statuses.push_back(result->status);
        if (result->status == 429 && retry_after.empty()) {
            retry_after = result->get_header_value("Retry-After");
        }
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200, 429, 429, 429, 429}));
    EXPECT_GT(atoi(retry_after.c_str()), 0) << "Retry-After: " << retry_after;
    EXPECT_EQ(boards.a->stop(), 0);
    EXPECT_EQ(boards.b->stop(), 0);
}

TEST(BoardCluster, LosesNothingAnotherBoardAcknowledgedWhenOneDies) {
    const int count = 60;
    TwoBoards boards(
        {"--submit-rate", "0", "--seed-rate", "0", "--verify-budget", "0", "--queue", "64"});
    if (boards.database.empty()) {
        GTEST_SKIP() << "several boards share PostgreSQL only (ZELVO_TEST_POSTGRESQL unset)";
    }
    ASSERT_TRUE(boards.a->listening() && boards.b->listening());
    BoardDatabase db = boards.db();
    std::vector<std::string> bodies(count);
    std::vector<uint32_t> seeds(count);
    for (int i = 0; i < count; ++i) {
        bodies[static_cast<size_t>(i)] =
            game_from(*boards.a, db, "both " + std::to_string(i), seeds[static_cast<size_t>(i)]);
        ASSERT_FALSE(bodies[static_cast<size_t>(i)].empty());
    }

    // Eight clients share the games between the two boards. A third of the
    // way in, board A is killed; a client whose request it never answered
    // sends that game to board B, as a proxy would.
    std::atomic<int> port_a{boards.a->port()};
    const int port_b = boards.b->port();
    std::vector<int> status(count, 0);
    std::atomic<int> next{0}, acknowledged{0};
    std::mutex kill;
    bool killed = false;
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&] {
            for (int i; (i = next++) < count;) {
                const std::string &body = bodies[static_cast<size_t>(i)];
                auto post = [&](int port) {
                    httplib::Client client("127.0.0.1", port);
                    client.set_read_timeout(120, 0);
                    return client.Post("/api/games", body, "application/json");
                };
                int port = i % 2 ? port_b : port_a.load();
                httplib::Result result = post(port > 0 ? port : port_b);
                if (!result) {
                    result = post(port_b);
                }
                status[static_cast<size_t>(i)] = result ? result->status : -1;
                if (result && result->status == 201 && ++acknowledged == count / 3) {
                    std::lock_guard<std::mutex> lock(kill);
                    killed = true;
                    port_a = 0;
                    boards.a->kill_hard();
                }
            }
        });
    }
    for (std::thread &t : clients) {
        t.join();
    }
    ASSERT_TRUE(killed);
    // Board A may have stored a game whose answer it took with it: sent
    // again to B, that game is refused as used. Either way it is stored once.
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("game " + std::to_string(i));
        int s = status[static_cast<size_t>(i)];
        EXPECT_TRUE(s == 201 || s == 409) << s;
        EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries WHERE seed = " +
                            std::to_string(seeds[static_cast<size_t>(i)])),
                  1);
    }
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), count);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries e LEFT JOIN recordings r ON r.entry = e.id"
                        " WHERE r.entry IS NULL"),
              0);
    EXPECT_EQ(db.integrity(), "ok");
    // The board that lived on still answers, and a board started again on
    // the same database sees every entry.
    EXPECT_EQ(boards.b->stop(), 0);
    boards.b = boards.start_b();
    ASSERT_TRUE(boards.b->listening());
    httplib::Result listed = boards.b->client().Get("/api/games?limit=1");
    ASSERT_TRUE(listed);
    EXPECT_EQ(json::parse(listed->body)["total"].get<int>(), count);
    EXPECT_EQ(boards.b->stop(), 0);
}

} // namespace
