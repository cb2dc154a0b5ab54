// What the board accepts, judged by the real game's verifier: whole games
// made by the recorder for seeds the board issued, then altered the ways a
// cheat would; the recorded corpus; and verifiers that crash or spin.
#include "board/checks.h"
#include "board/verifier.h"
#include "tests/board/board_server.h"
#include "tests/board/fault_seeds.h"
#include "tests/board/games.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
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
        // A replay refused uses its seed up, without an entry.
        if (seed != good_seed) {
            EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds WHERE used_by = 0 AND seed = " +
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
        // Recorded by a player that set its pieces while the game was paused.
        {"gameover-name-shift-backspace-close.rep", 422, "moved a piece while it was paused"},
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
        EXPECT_NE(error_of(result).find(c.says), std::string::npos) << result->body;
    }
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 0);
    EXPECT_EQ(server.stop(), 0);
}

// Processor time the test's finished children have used, ms.
int64_t children_cpu_ms() {
    struct rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Half an hour and two hours of play by a player who keeps the board low,
// resting at each piece as one who thinks them over: the compact recordings,
// as --record writes them, fit the board's request and are taken whole.
TEST(BoardVerify, TakesLongGamesInCompactRecordings) {
    std::string dir = make_temp_dir("board");
    BoardServer server(dir + "/data", ZELVO_BINARY, {"--submit-rate", "0"});
    ASSERT_TRUE(server.listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    httplib::Client client = server.client();
    const struct {
        uint32_t seed; // one the recorder's player survives on for that long
        const char *minutes;
        const char *rest; // seconds paused at each new piece
    } cases[] = {{2, "30", "8"}, {1, "120", "30"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.minutes) + " minutes");
        // Issued three hours back, which covers the game's whole clock.
        db.issue_seed(c.seed, 3 * 3600 * 1000);
        std::string game =
            record_compact_game(c.seed, "survive", {"--minutes", c.minutes, "--rest", c.rest});
        ASSERT_FALSE(game.empty());
        std::string sent = submission("Long", game);
        EXPECT_LT(sent.size(), 256u << 10);

        int64_t cpu_before = children_cpu_ms();
        VerifierAnswer own = verify_directly(game);
        int64_t cpu_ms = children_cpu_ms() - cpu_before;
        printf("%s minutes of play: %zu bytes of recording, %zu bytes sent, %.2f s of the "
               "verifier's processor time\n",
               c.minutes, game.size(), sent.size(), static_cast<double>(cpu_ms) / 1000);
        ASSERT_EQ(own.verdict, "ok");
        ASSERT_EQ(own.ended, "full");

        httplib::Result taken = client.Post("/api/games", sent, "application/json");
        ASSERT_TRUE(taken);
        ASSERT_EQ(taken->status, 201) << taken->body;
        json entry = json::parse(taken->body);
        EXPECT_EQ(entry["score"], own.score);
        EXPECT_EQ(entry["tabs"], own.tabs);
        httplib::Result stored =
            client.Get("/api/games/" + std::to_string(entry["id"].get<int64_t>()) + "/recording");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->body, game);
    }
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 2);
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
    // The shortest recording, so that the time it may spin, which follows
    // from what it holds, is short too.
    std::string spinning = submission("spin", with_seed(proof_recording(), SPINNING_SEED));
    httplib::Client client = server.client();
    // A refused replay uses its seed up; these two seeds are sent again and
    // again here, so they are made fresh before each sending.
    auto refresh = [&] { db.exec("UPDATE seeds SET used_by = NULL"); };

    httplib::Result crashed = client.Post("/api/games", crashing, "application/json");
    ASSERT_TRUE(crashed);
    EXPECT_EQ(crashed->status, 422);
    EXPECT_NE(error_of(crashed).find("crash"), std::string::npos) << crashed->body;
    refresh();
    httplib::Result spun = client.Post("/api/games", spinning, "application/json");
    ASSERT_TRUE(spun);
    EXPECT_EQ(spun->status, 422);
    EXPECT_NE(error_of(spun).find("too long"), std::string::npos) << spun->body;
    httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // One verifier and one place in the queue: of three spinning recordings
    // sent at once, one finds the queue full. Each has a seed of its own,
    // since copies of one are refused while it is verified.
    refresh();
    std::vector<std::string> spinners = {spinning};
    for (unsigned i = 1; i < SPINNING_SEEDS; ++i) {
        db.issue_seed(SPINNING_SEED - i, 3600 * 1000);
        spinners.push_back(submission("spin", with_seed(proof_recording(), SPINNING_SEED - i)));
    }
    std::vector<int> statuses(3, 0);
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i) {
        senders.emplace_back([&, i] {
            httplib::Result r = server.client().Post("/api/games", spinners[i], "application/json");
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
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), 1)
        << statuses[0] << " " << statuses[1] << " " << statuses[2];
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 422), 2);
    // The queue drained: the next one is verified again.
    refresh();
    httplib::Result after = client.Post("/api/games", crashing, "application/json");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 422);

    // SIGTERM while a verification runs: that request is still answered.
    refresh();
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

// The corpus recording whose frame 286 holds an Apply on the options, with
// `applies` more in that frame, each reached from the menu (Down, Return to
// the options, Return to apply, which loads every picture again and reads
// the wall clock), and `extra` Up presses after them: 2 + 3 * applies + extra
// events in one frame.
std::string crowded_frame(int applies, int extra) {
    std::string corpus = read_file(ZELVO_SOURCE_DIR "/tests/replays/options-apply-speed-steps.rep");
    const std::string apply = "e 286 2 13 0 0\n";
    size_t at = corpus.find(apply);
    size_t clock_end = corpus.find('\n', at + apply.size()) + 1;
    std::string clock = corpus.substr(at + apply.size(), clock_end - at - apply.size());
    std::string more;
    for (int i = 0; i < applies; ++i) {
        more += "e 286 2 274 0 0\ne 286 2 13 0 0\n" + apply + clock;
    }
    for (int i = 0; i < extra; ++i) {
        more += "e 286 2 273 0 0\n";
    }
    return corpus.substr(0, clock_end) + more + corpus.substr(clock_end);
}

// The seed line's number.
uint32_t seed_of(const std::string &recording) {
    return static_cast<uint32_t>(atoll(recording.c_str() + recording.find("\nseed ") + 6));
}

// The game and its artwork in a fresh folder that any user can reach, as an
// installed game is; `dir` gets the folder.
std::string game_copy(std::string &dir) {
    char folder[] = "/tmp/zelvo-game-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return "";
    }
    dir = folder;
    chmod(folder, 0755);
    mkdir((dir + "/img").c_str(), 0755);
    write_file(dir + "/Zelvo", read_file(ZELVO_BINARY));
    chmod((dir + "/Zelvo").c_str(), 0755);
    for (const char *name :
         {"SmallNeon.png", "intro.bmp", "start.bmp", "cursor.bmp", "gamebg.bmp", "block_black.bmp",
          "block_yellow.bmp", "block_orange.bmp", "block_ltblue.bmp", "block_dblue.bmp",
          "block_purple.bmp", "block_pink.bmp", "block_gray.bmp", "block_red.bmp",
          "block_green.bmp", "block_clear.bmp"}) {
        std::string file = std::string("/img/") + name;
        write_file(dir + file, read_file(ZELVO_SOURCE_DIR + file));
        chmod((dir + file).c_str(), 0644);
    }
    return dir + "/Zelvo";
}

TEST(BoardVerify, BoundsAFrameByWhatSDLsQueueHolds) {
    std::string dir = make_temp_dir("board");
    BoardServer server(dir + "/data", ZELVO_BINARY, {"--submit-rate", "0"});
    ASSERT_TRUE(server.listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    httplib::Client client = server.client();

    // 129 events in one frame: no game makes that, and it is refused before
    // it replays; its seed is spent, so it cannot be sent again.
    std::string hostile = crowded_frame(42, 1);
    db.issue_seed(seed_of(hostile), 2 * 3600 * 1000);
    httplib::Result refused =
        client.Post("/api/games", submission("Mallory", hostile), "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    EXPECT_NE(error_of(refused).find("line 1001: more than 128 events in a frame"),
              std::string::npos)
        << refused->body;
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds WHERE used_by = 0"), 1);
    httplib::Result resent =
        client.Post("/api/games", submission("Mallory", hostile), "application/json");
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->status, 409);

    // 128, the dearest a frame can be, are verified within the frame's bound:
    // the board judges the game, not its time.
    std::string worst = crowded_frame(42, 0);
    std::string copy_dir;
    std::string game = reachable_game(ZELVO_BINARY, copy_dir);
    std::string work = make_temp_dir("work");
    chmod(work.c_str(), 0755);
    VerifierLimits unlimited;
    unlimited.cpu_seconds = 600;
    unlimited.wall_ms = 1200000;
#ifdef ZELVO_BOARD_NO_MEMORY_LIMIT
    unlimited.memory_mib = 0;
#endif
    std::string plain = read_file(ZELVO_SOURCE_DIR "/tests/replays/options-apply-speed-steps.rep");
    VerifierRun plain_run = run_verifier(game, work, plain, unlimited);
    VerifierRun worst_run = run_verifier(game, work, worst, unlimited);
    remove_copy(copy_dir);
    ASSERT_EQ(worst_run.kind, VerifierRun::answered) << worst_run.complaint;
    EXPECT_EQ(worst_run.output.rfind("{\"verdict\": \"diverged\"", 0), 0u) << worst_run.output;
    std::string why;
    std::optional<RecordingFacts> facts = read_recording_facts(worst, why);
    ASSERT_TRUE(facts) << why;
    // Processor time, never wall time: the frame costs at most the worst
    // frame's share, and the recording its bound with no allowance at all.
    EXPECT_LT(worst_run.cpu_ms - plain_run.cpu_ms, VERIFY_WORST_FRAME_MS)
        << "the crowded frame took " << worst_run.cpu_ms - plain_run.cpu_ms << " ms";
    EXPECT_LT(worst_run.cpu_ms, verify_cpu_bound_ms(facts->clock_reads + 1, facts->events, 0));
    db.issue_seed(seed_of(worst) + 1, 2 * 3600 * 1000);
    std::string worst_own = with_seed(worst, seed_of(worst) + 1);
    httplib::Result judged =
        client.Post("/api/games", submission("Ann", worst_own), "application/json");
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->status, 422);
    EXPECT_NE(error_of(judged).find("does not replay"), std::string::npos) << judged->body;
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 0);
    EXPECT_EQ(server.stop(), 0);
}

TEST(BoardVerify, EachAddressHasABudgetOfVerificationTime) {
    std::string dir = make_temp_dir("board");
    BoardServer server(dir + "/data", ZELVO_BINARY,
                       {"--submit-rate", "0", "--verify-budget", "2/600000"});
    ASSERT_TRUE(server.listening());
    BoardDatabase db(dir + "/data/board.sqlite");
    httplib::Client client = server.client();
    std::string corpus = read_file(ZELVO_SOURCE_DIR "/tests/replays/skip-triple-pause-quit.rep");
    // Two verifications fit in the budget; the third waits for it to refill.
    std::vector<int> statuses;
    for (uint32_t seed = 5001; seed <= 5003; ++seed) {
        db.issue_seed(seed, 3600 * 1000);
        httplib::Result result = client.Post(
            "/api/games", submission("Eve", with_seed(corpus, seed)), "application/json");
        ASSERT_TRUE(result);
        statuses.push_back(result->status);
        if (result->status == 429) {
            int retry = atoi(result->get_header_value("Retry-After").c_str());
            EXPECT_GT(retry, 200);
            EXPECT_LE(retry, 600);
            EXPECT_NE(error_of(result).find("used up its time for verifying"), std::string::npos);
        }
    }
    EXPECT_EQ(statuses, (std::vector<int>{422, 422, 429}));
    // The refused one was never verified: its seed is still fresh.
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds WHERE used_by IS NULL AND seed = 5003"), 1);
    EXPECT_EQ(server.stop(), 0);
}

TEST(BoardVerify, AVerifierThatCannotRunIsTheBoardsFault) {
    std::string dir = make_temp_dir("board");
    std::string copy_dir;
    std::string game = game_copy(copy_dir);
    ASSERT_FALSE(game.empty());

    // Started with a relative --game, as ./dev starts it, the board proves
    // its verifier and takes a game.
    {
        BoardServer server(dir + "/data", relative_path(game), {"--submit-rate", "0"});
        ASSERT_TRUE(server.listening()) << server.log();
        httplib::Result issued = server.client().Get("/api/seed");
        ASSERT_TRUE(issued);
        uint32_t seed = json::parse(issued->body)["seed"].get<uint32_t>();
        BoardDatabase db(dir + "/data/board.sqlite");
        db.exec("UPDATE seeds SET issued_ms = " + std::to_string(wall_ms() - 3600 * 1000));
        httplib::Result taken = server.client().Post(
            "/api/games", submission("Ann", record_game(seed, "full")), "application/json");
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->status, 201) << taken->body;

        // Its artwork gone, the verifier cannot run: a 500, its first line in
        // the log, and the seed still fresh, so the game can be sent again.
        ASSERT_EQ(unlink((copy_dir + "/img/SmallNeon.png").c_str()), 0);
        db.issue_seed(6001, 3600 * 1000);
        std::string body = submission(
            "Ann",
            with_seed(read_file(ZELVO_SOURCE_DIR "/tests/replays/skip-triple-pause-quit.rep"),
                      6001));
        for (int attempt = 0; attempt < 2; ++attempt) {
            httplib::Result failed = server.client().Post("/api/games", body, "application/json");
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->status, 500);
            EXPECT_NE(error_of(failed).find("fault of its own"), std::string::npos);
        }
        EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds WHERE used_by IS NULL AND seed = 6001"), 1);
        EXPECT_NE(server.log().find("zelvo-board: the verifier could not run (exit status 4): "
                                    "Zelvo: --verify finds no artwork"),
                  std::string::npos)
            << server.log();
        EXPECT_EQ(server.stop(), 0);
    }

    // A board whose verifier cannot run does not start: one line, status 1.
    std::vector<std::string> command = {ZELVO_BOARD_BINARY, "--listen", "127.0.0.1:0", "--data",
                                        dir + "/data",      "--game",   game};
#ifdef ZELVO_BOARD_NO_MEMORY_LIMIT
    // A sanitized game reserves far more address space than any limit allows.
    command.insert(command.end(), {"--verify-memory", "0"});
#endif
    ProcessResult refused = run_process(command, dir, {}, -1, 60);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "zelvo-board: the verifier " + game +
                               " does not verify (exit status 4) (it said: Zelvo: --verify finds "
                               "no artwork (img/ here, beside the game or installed))\n");
    remove_copy(copy_dir);
}

TEST(BoardVerify, BoardsOnOneDataFolderKeepEachOthersJobs) {
    std::string dir = make_temp_dir("board");
    std::string data = dir + "/data";
    // A hanging verifier keeps its job until the board's wall clock (ten
    // seconds and more) ends it, spending no processor time meanwhile: long
    // enough for another board to start, however busy the machine.
    std::string hanging = submission("hang", with_seed(proof_recording(), HANGING_SEED));
    const std::vector<std::string> options = {"--submit-rate", "0"};
    // The job folders of the board numbered `pid`.
    auto jobs_of = [&](pid_t pid) {
        int count = 0;
        std::string folder = data + "/verify/board-" + std::to_string(pid);
        if (DIR *jobs = opendir(folder.c_str())) {
            while (struct dirent *entry = readdir(jobs)) {
                count += strncmp(entry->d_name, "verify-", 7) == 0;
            }
            closedir(jobs);
        }
        return count;
    };

    // A live board's job stays while another board starts on its data.
    auto first = std::make_unique<BoardServer>(data, ZELVO_FAULTY_VERIFIER, options);
    ASSERT_TRUE(first->listening());
    BoardDatabase(data + "/board.sqlite").issue_seed(HANGING_SEED, 3600 * 1000);
    std::thread sender([&] { first->client().Post("/api/games", hanging, "application/json"); });
    for (int i = 0; i < 500 && jobs_of(first->pid()) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(jobs_of(first->pid()), 1);
    {
        BoardServer second(data, ZELVO_FAULTY_VERIFIER, options);
        ASSERT_TRUE(second.listening());
        EXPECT_EQ(jobs_of(first->pid()), 1) << "the second board removed the first one's job";
        EXPECT_EQ(second.stop(), 0);
    }

    // A board killed mid-verification leaves its job; the next board removes it.
    pid_t killed = first->pid();
    first->kill_hard();
    sender.join();
    EXPECT_EQ(jobs_of(killed), 1);
    BoardServer third(data, ZELVO_FAULTY_VERIFIER, options);
    ASSERT_TRUE(third.listening());
    struct stat gone;
    EXPECT_NE(stat((data + "/verify/board-" + std::to_string(killed)).c_str(), &gone), 0);
    EXPECT_NE(stat((data + "/verify/board-" + std::to_string(killed) + ".lock").c_str(), &gone), 0);
    EXPECT_EQ(third.stop(), 0);
}

} // namespace
