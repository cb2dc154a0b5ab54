// What the board accepts, judged by the real game's verifier: whole games
// made by the recorder for seeds the board issued, then altered the ways a
// cheat would; the recorded corpus; and verifiers that crash or spin.
#include "tests/board/board_server.h"
#include "tests/board/fault_seeds.h"
#include "tests/board/games.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <thread>

namespace {

using json = nlohmann::json;

std::string error_of(const httplib::Result &result) {
    json body = json::parse(result->body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string()
               ? body["error"].get<std::string>()
               : std::string();
}

// Replaces the value of every "t" line from frame `from` on so that the clock
// runs `factor` times faster from there.
std::string faster_clock(const std::string &recording, int64_t from, int64_t factor) {
    std::istringstream in(recording);
    std::string line, out;
    int64_t base = -1;
    while (std::getline(in, line)) {
        int64_t frame = 0, value = 0;
        if (sscanf(line.c_str(), "t %ld %ld", &frame, &value) == 2 && frame >= from) {
            base = base < 0 ? value : base;
            line =
                "t " + std::to_string(frame) + " " + std::to_string(base + (value - base) / factor);
        }
        out += line + "\n";
    }
    return out;
}

// The same recording with the digest of its first line starting `prefix`
// changed in its last hex digit.
std::string edited_digest(const std::string &recording, const std::string &prefix) {
    size_t at = recording.rfind("\n" + prefix);
    if (prefix == "d ") {
        at = recording.find("\n" + prefix);
    }
    std::string edited = recording;
    size_t end = edited.find('\n', at + 1);
    char &digit = edited[end - 1];
    digit = digit == '0' ? '1' : '0';
    return edited;
}

std::string with_seed(const std::string &recording, uint32_t seed) {
    size_t start = recording.find("\nseed ") + 6;
    size_t end = recording.find('\n', start);
    return recording.substr(0, start) + std::to_string(seed) + recording.substr(end);
}

int64_t frames_of(const std::string &recording) {
    size_t at = recording.rfind("\nend ");
    return atoll(recording.c_str() + at + 5);
}

TEST(BoardVerify, AcceptsOnlyWholeExactFinishedGames) {
    std::string dir = make_temp_dir("board");
    BoardServer server(dir + "/data", ZELVO_BINARY, {"--submit-rate", "0"});
    ASSERT_TRUE(server.listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    httplib::Client client = server.client();

    // A fresh seed from the board, a game recorded on it, and the seed made
    // old enough for the recording's own clock.
    auto game_for_seed = [&](const char *plan, uint32_t &seed) {
        httplib::Result issued = client.Get("/api/seed");
        EXPECT_TRUE(issued && issued->status == 200);
        seed = json::parse(issued->body)["seed"].get<uint32_t>();
        db.exec("UPDATE seeds SET issued_ms = " + std::to_string(wall_ms() - 3 * 3600 * 1000) +
                " WHERE seed = " + std::to_string(seed));
        return record_game(seed, plan);
    };

    uint32_t good_seed = 0;
    std::string good = game_for_seed("full", good_seed);
    ASSERT_FALSE(good.empty());
    VerifierAnswer own = verify_directly(good);
    ASSERT_EQ(own.games, 1);
    ASSERT_EQ(own.ended, "full");

    httplib::Result accepted =
        client.Post("/api/games", submission("Ann", good), "application/json");
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->status, 201) << accepted->body;
    json entry = json::parse(accepted->body);
    EXPECT_EQ(entry["score"], own.score);
    EXPECT_EQ(entry["tabs"], own.tabs);
    EXPECT_EQ(entry["rank"], 1);
    int64_t id = entry["id"].get<int64_t>();
    httplib::Result stored = client.Get("/api/games/" + std::to_string(id) + "/recording");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body, good);

    struct Case {
        const char *what;
        const char *plan;
        std::function<std::string(const std::string &)> alter;
        int status;
        const char *says;
    } cases[] = {
        {"the same game again", nullptr, [&](const std::string &) { return good; }, 409,
         "already been used"},
        {"a landing's digest edited", "full",
         [](const std::string &r) { return edited_digest(r, "d "); }, 422, "does not replay"},
        {"the final digest edited", "full",
         [](const std::string &r) { return edited_digest(r, "end "); }, 422, "does not replay"},
        {"two games in one recording", "two", nullptr, 422, "holds 2 games"},
        {"a game left by Escape", "escape", nullptr, 422, "did not end with the board full"},
        {"a clock too fast for its frames", "full",
         [](const std::string &r) { return faster_clock(r, frames_of(r) / 4, 100); }, 422,
         "frames take"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int64_t entries = db.number("SELECT COUNT(*) FROM entries");
        uint32_t seed = good_seed;
        std::string recording = c.plan ? game_for_seed(c.plan, seed) : good;
        ASSERT_FALSE(recording.empty());
        if (c.alter) {
            recording = c.alter(recording);
        }
        httplib::Result result =
            client.Post("/api/games", submission("Mallory", recording), "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        EXPECT_NE(error_of(result).find(c.says), std::string::npos) << result->body;
        EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), entries);
        if (seed != good_seed) {
            EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds WHERE used_by IS NULL AND seed = " +
                                std::to_string(seed)),
                      1);
        }
    }

    // A recording whose clock ran longer than its seed has existed.
    uint32_t young = 0;
    std::string recent = game_for_seed("full", young);
    db.exec("UPDATE seeds SET issued_ms = " + std::to_string(wall_ms() - 1000) +
            " WHERE seed = " + std::to_string(young));
    httplib::Result too_old =
        client.Post("/api/games", submission("Eve", recent), "application/json");
    ASSERT_TRUE(too_old);
    EXPECT_EQ(too_old->status, 422);
    EXPECT_NE(error_of(too_old).find("longer than the time since its seed"), std::string::npos);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 1);
    EXPECT_EQ(server.stop(), 0);
}

TEST(BoardVerify, SubmitCommandSendsARecordingFromTheDesktop) {
    std::string dir = make_temp_dir("board");
    BoardServer server(dir + "/data", ZELVO_BINARY, {"--submit-rate", "0"});
    ASSERT_TRUE(server.listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    httplib::Result issued = server.client().Get("/api/seed");
    ASSERT_TRUE(issued);
    uint32_t seed = json::parse(issued->body)["seed"].get<uint32_t>();
    db.exec("UPDATE seeds SET issued_ms = " + std::to_string(wall_ms() - 3600 * 1000));
    // As --record writes it: the submit command sends it in base64.
    std::string compact = record_compact_game(seed, "full");
    write_file(dir + "/game.rep", compact);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";

    struct Case {
        const char *what;
        std::vector<std::string> args;
        int status;
        const char *says;
    } cases[] = {
        {"the game", {url, dir + "/game.rep", "--name", "Desk"}, 0, "accepted: score "},
        {"the same game again",
         {url, dir + "/game.rep", "--name", "Desk"},
         1,
         "refused (409): The recording's seed has already been used"},
        {"a file that is not there", {url, dir + "/none.rep", "--name", "Desk"}, 2, "cannot read"},
        {"an address that is not http",
         {"ftp://x/", dir + "/game.rep", "--name", "Desk"},
         2,
         "http://"},
        {"no name", {url, dir + "/game.rep"}, 2, "usage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {ZELVO_BOARD_BINARY, "submit"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult run = run_process(argv, dir, {}, -1, 60);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    }
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries WHERE name = 'Desk'"), 1);
    // The board hands the recording back as the player's file.
    int64_t id = db.number("SELECT id FROM entries WHERE name = 'Desk'");
    httplib::Result stored = server.client().Get("/api/games/" + std::to_string(id) + "/recording");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body, compact);
    EXPECT_EQ(stored->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(server.stop(), 0);
}

TEST(BoardVerify, TwoBoardsOnOneFileUseEachSeedOnce) {
    // Nothing that decides on a seed lives in a board's memory: two boards on
    // one database, each sent the same game at the same moment, store it once.
    std::string dir = make_temp_dir("board");
    BoardServer first(dir + "/data", ZELVO_BINARY, {"--submit-rate", "0"});
    BoardServer second(dir + "/data", ZELVO_BINARY, {"--submit-rate", "0"});
    ASSERT_TRUE(first.listening() && second.listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    const int games = 6;
    std::vector<std::string> bodies;
    for (int i = 0; i < games; ++i) {
        httplib::Result issued = (i % 2 ? first : second).client().Get("/api/seed");
        ASSERT_TRUE(issued);
        uint32_t seed = json::parse(issued->body)["seed"].get<uint32_t>();
        bodies.push_back(submission("twice", record_game(seed, "full")));
    }
    db.exec("UPDATE seeds SET issued_ms = " + std::to_string(wall_ms() - 3600 * 1000));
    for (const std::string &body : bodies) {
        int statuses[2] = {0, 0};
        std::thread a([&] {
            httplib::Result r = first.client().Post("/api/games", body, "application/json");
            statuses[0] = r ? r->status : -1;
        });
        std::thread b([&] {
            httplib::Result r = second.client().Post("/api/games", body, "application/json");
            statuses[1] = r ? r->status : -1;
        });
        a.join();
        b.join();
        EXPECT_EQ(std::min(statuses[0], statuses[1]), 201);
        EXPECT_EQ(std::max(statuses[0], statuses[1]), 409);
    }
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), games);
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

TEST(BoardVerify, JudgesTheRecordedCorpus) {
    std::string dir = make_temp_dir("board");
    BoardServer server(dir + "/data", ZELVO_BINARY, {"--submit-rate", "0"});
    ASSERT_TRUE(server.listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    httplib::Client client = server.client();
    struct Case {
        const char *file;
        int status;
        const char *says;
    } cases[] = {
        {"gameover-name-shift-backspace-close.rep", 201, ""},
        {"every-speed-step.rep", 422, "did not end with the board full"},
        {"options-apply-speed-steps.rep", 422, "did not end with the board full"},
        {"skip-triple-pause-quit.rep", 422, "did not end with the board full"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string recording = read_file(std::string(ZELVO_SOURCE_DIR "/tests/replays/") + c.file);
        ASSERT_FALSE(recording.empty());
        uint32_t seed =
            static_cast<uint32_t>(atoll(recording.c_str() + recording.find("\nseed ") + 6));
        // The corpus was recorded long ago; its seeds are entered as issued
        // two hours back, which covers every recording's clock.
        db.issue_seed(seed, 2 * 3600 * 1000);
        httplib::Result result =
            client.Post("/api/games", submission("corpus", recording), "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        if (c.status == 201) {
            VerifierAnswer own = verify_directly(recording);
            json entry = json::parse(result->body);
            EXPECT_EQ(entry["score"], own.score);
            EXPECT_EQ(entry["tabs"], own.tabs);
        } else {
            EXPECT_NE(error_of(result).find(c.says), std::string::npos) << result->body;
        }
    }
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 1);
    EXPECT_EQ(server.stop(), 0);
}

TEST(BoardVerify, SurvivesVerifiersThatCrashOrSpinAndBoundsItsQueue) {
    std::string dir = make_temp_dir("board");
    BoardServer server(
        dir + "/data", ZELVO_FAULTY_VERIFIER,
        {"--submit-rate", "0", "--verify-seconds", "1", "--verifiers", "1", "--queue", "1"});
    ASSERT_TRUE(server.listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    std::string corpus = read_file(ZELVO_SOURCE_DIR "/tests/replays/skip-triple-pause-quit.rep");
    db.issue_seed(CRASHING_SEED, 3600 * 1000);
    db.issue_seed(SPINNING_SEED, 3600 * 1000);
    std::string crashing = submission("crash", with_seed(corpus, CRASHING_SEED));
    std::string spinning = submission("spin", with_seed(corpus, SPINNING_SEED));
    httplib::Client client = server.client();

    httplib::Result crashed = client.Post("/api/games", crashing, "application/json");
    ASSERT_TRUE(crashed);
    EXPECT_EQ(crashed->status, 422);
    EXPECT_NE(error_of(crashed).find("crash"), std::string::npos) << crashed->body;
    httplib::Result spun = client.Post("/api/games", spinning, "application/json");
    ASSERT_TRUE(spun);
    EXPECT_EQ(spun->status, 422);
    EXPECT_NE(error_of(spun).find("too long"), std::string::npos) << spun->body;
    httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // One verifier and one place in the queue: of three spinning recordings
    // sent at once, one finds the queue full.
    std::vector<int> statuses(3, 0);
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i) {
        senders.emplace_back([&, i] {
            httplib::Result r = server.client().Post("/api/games", spinning, "application/json");
            statuses[i] = r ? r->status : -1;
            if (r && r->status == 503) {
                EXPECT_FALSE(r->get_header_value("Retry-After").empty());
                EXPECT_NE(error_of(r).find("queue is full"), std::string::npos);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    for (std::thread &t : senders) {
        t.join();
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 422), 2);
    // The queue drained: the next one is verified again.
    httplib::Result after = client.Post("/api/games", crashing, "application/json");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 422);

    // SIGTERM while a verification runs: that request is still answered.
    int in_flight = 0;
    std::thread sender([&] {
        httplib::Result r = server.client().Post("/api/games", spinning, "application/json");
        in_flight = r ? r->status : -1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.stop(), 0);
    sender.join();
    EXPECT_EQ(in_flight, 422);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 0);
}

} // namespace
