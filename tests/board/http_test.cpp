// The board as a stranger meets it over HTTP: every refusal that comes before
// a replay, seeds, rate limits, the pages and their escaping, the log, and a
// clean end on SIGTERM. None of these requests reaches the verifier.
#include "tests/board/board_server.h"
#include "format/compact_recording.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

using json = nlohmann::json;

using Board = TestBoard;

// Gives the body's "error" member, or a JSON null when the body isn't an object or has no such
// member. The result must hold a response, so callers check it first; they also check is_string()
// or use dump(), because get<std::string>() throws on a null.
json error_of(const httplib::Result &result) {
    json body = json::parse(result->body, nullptr, false);
    return body.is_object() && body.contains("error") ? body["error"] : json();
}

TEST(BoardHttp, RefusesBeforeReplayingAndStoresNothing) {
    // The table below sends over twenty posts in a row from one client. With the rate at 0 none of
    // them is answered with 429, which would hide the status its case expects.
    Board board({"--submit-rate", "0"});
    ASSERT_TRUE(board.server.listening());
    BoardDatabase db = board.database();
    const uint32_t fresh = 1001, used = 1002, expired = 1003;
    // The second argument is how long ago the seed was issued, in milliseconds. An hour leaves
    // ample room for the 30000 ms clock of the recordings below, so the clock is no reason to
    // refuse them.
    db.issue_seed(fresh, 60 * 60 * 1000);
    db.issue_seed(used, 60 * 1000);
    db.exec("INSERT INTO entries (id, name, score, tabs, created_ms, seed) VALUES "
            "(7, 'first', 10, 1, 0, 1002)");
    db.exec("INSERT INTO recordings (entry, text) VALUES (7, 'x')");
    // Seed 1002 now points to entry 7, which makes it a used seed. This entry, its recording and
    // this mark are the counts of one that the end of the test expects.
    db.exec("UPDATE seeds SET used_by = 7 WHERE seed = 1002");
    // 25 hours are 90000000 ms, which the board takes for expired, while the hour of the fresh
    // seed is still accepted.
    db.issue_seed(expired, 25LL * 60 * 60 * 1000);
    // Holds each byte value from 0 to 255 once. It is built byte by byte because a string made
    // from a literal would end at the first NUL.
    std::string binary;
    for (int i = 0; i < 256; ++i) {
        binary += static_cast<char>(i);
    }
    // Cases that change something around this recording start from a seed that could be accepted.
    // If the board spent the seed before refusing, the last count of the test would show it.
    const std::string good = hand_made_recording(fresh, 30000);

    // Each case names the status and a piece of the sentence that must come back, so a refusal for
    // the wrong reason fails too. The seed too large is made by replacing the one digit at offset
    // 20: "zelvo replay 1" and its line break take 15 characters, "seed " another 5. 4294967296 is
    // one more than a uint32_t holds. The huge body has over 307200 bytes against a limit of
    // 262144. Of the two base64 texts, the first has five characters, the second a full eight with
    // a star among them.
    struct Case {
        const char *what;
        std::string body;
        int status;
        const char *says;
    } cases[] = {
        {"an empty body", "", 400, "JSON object"},
        {"a binary body", binary, 400, "JSON object"},
        {"a JSON list", "[1, 2]", 400, "JSON object"},
        {"no recording", json{{"name", "Ann"}}.dump(), 400, "JSON object"},
        {"a third field", json{{"name", "Ann"}, {"recording", good}, {"score", 9}}.dump(), 400,
         "nothing else"},
        {"a number as name", json{{"name", 5}, {"recording", good}}.dump(), 400, "JSON object"},
        {"an empty name", submission("", good), 400, "1 to 24 printable"},
        {"a 25-character name", submission(std::string(25, 'a'), good), 400, "1 to 24"},
        {"a control character", submission("a\x01z", good), 400, "1 to 24"},
        {"a leading blank", submission(" Ann", good), 400, "blank"},
        {"a right-to-left override", submission("a\u202Eb", good), 400, "printable"},
        {"a text for a recording", submission("Ann", "hello\n"), 400, "not a Zelvo recording"},
        {"a recording with a NUL", submission("Ann", good + std::string(1, '\0')), 400,
         "characters"},
        {"a recording without a clock", submission("Ann", "zelvo replay 1\nseed 1001\n"), 400,
         "no clock"},
        {"a seed too large",
         submission("Ann", hand_made_recording(0, 5).replace(20, 1, "4294967296")), 400,
         "not a seed"},
        {"an unknown seed", submission("Ann", hand_made_recording(999, 30000)), 422,
         "not issued by this board"},
        {"a used seed", submission("Ann", hand_made_recording(used, 30000)), 409,
         "already been used"},
        {"an expired seed", submission("Ann", hand_made_recording(expired, 30000)), 422, "expired"},
        {"a huge body", submission("Ann", good + std::string(300 * 1024, 'e')), 413, "256 KiB"},
        {"a compact recording of an unknown seed", submission("Ann", hand_made_compact(999, 30000)),
         422, "not issued by this board"},
        {"a compact recording cut before its table",
         submission("Ann", hand_made_compact(fresh, 5).substr(0, 18)), 400, "too short"},
        {"a compact recording that does not inflate",
         submission("Ann", COMPACT_MAGIC + std::string("not deflated")), 400, "unreadable"},
        {"base64 cut short", json{{"name", "Ann"}, {"recording", "base64:emVsd"}}.dump(), 400,
         "groups of four"},
        {"base64 with other characters",
         json{{"name", "Ann"}, {"recording", "base64:emVs*G8="}}.dump(), 400, "other characters"},
    };
    httplib::Client client = board.server.client();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Result result = client.Post("/api/games", c.body, "application/json");
        // A result without a response converts to false, and reading through it would be
        // undefined. The assertion leaves the whole test, not just this case.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        json error = error_of(result);
        // Must come before get<std::string>(), which throws when the error is missing or isn't a
        // string.
        ASSERT_TRUE(error.is_string()) << result->body;
        EXPECT_NE(error.get<std::string>().find(c.says), std::string::npos) << error;
    }
    // Only the entry the test put there, and no seed was spent.
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 1);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM recordings"), 1);
    // The one is seed 1002. The fresh and the expired seed still have NULL here, although
    // recordings on both were sent.
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds WHERE used_by IS NOT NULL"), 1);
    EXPECT_EQ(board.server.stop(), 0);
}

TEST(BoardHttp, AClockNoGameHasUsesItsSeedUp) {
    // Refused before any replay, yet a seed tried once with such a clock
    // may not be tried again with a small change.
    Board board({"--submit-rate", "0"});
    ASSERT_TRUE(board.server.listening());
    BoardDatabase db = board.database();
    // The first clock steps from 5000 back to 20. Its 5000 ms fit within the ten seconds since the
    // seed was issued, so only the order can be at fault. The other two claim 60000 ms, once as
    // text and once in the compact form.
    struct Case {
        const char *what;
        uint32_t seed;
        std::string recording;
        const char *says;
    } cases[] = {
        {"a clock that runs backwards", 1101,
         "zelvo replay 1\nseed 1101\nc 0 1797323181\nt 1 5000\nt 2 20\n"
         "end 2 0000000000000000\n",
         "runs backwards"},
        {"a clock longer than the seed's age", 1102, hand_made_recording(1102, 60000),
         "longer than the time since its seed"},
        {"a compact clock longer than the seed's age", 1103, hand_made_compact(1103, 60000),
         "longer than the time since its seed"},
    };
    httplib::Client client = board.server.client();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each seed is issued just before its use and dated ten seconds back: too short for a
        // clock of 60000 ms, long enough for the 5000 ms of the second try. That second try is
        // thus refused for nothing but the spent seed.
        db.issue_seed(c.seed, 10 * 1000);
        std::string body = submission("Ann", c.recording);
        httplib::Result refused = client.Post("/api/games", body, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 422);
        // dump() also works when the error is missing or no string, so a wrong answer is reported
        // as a failed comparison instead of an exception.
        EXPECT_NE(error_of(refused).dump().find(c.says), std::string::npos) << refused->body;
        // Made honest, the same seed is still refused: it is spent.
        httplib::Result again = client.Post(
            "/api/games", submission("Ann", hand_made_recording(c.seed, 5000)), "application/json");
        ASSERT_TRUE(again);
        // The status tells the two refusals apart: 422 for a recording that can't be right, 409
        // for a seed that is already taken.
        EXPECT_EQ(again->status, 409);
        EXPECT_NE(error_of(again).dump().find("already been used"), std::string::npos)
            << again->body;
    }
    // A seed spent without a stored game has 0 in used_by, one with a game has the entry's id, and
    // an unused one has NULL. All three seeds here must be of the first kind.
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds WHERE used_by = 0"), 3);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 0);
    EXPECT_EQ(board.server.stop(), 0);
}

TEST(BoardHttp, SeedsAreFreshAndRemembered) {
    Board board;
    ASSERT_TRUE(board.server.listening());
    httplib::Client client = board.server.client();
    std::vector<int64_t> seeds;
    for (int i = 0; i < 3; ++i) {
        httplib::Result result = client.Get("/api/seed");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        // A cached answer would hand the same seed out twice, and the second game played on it
        // would be refused as used.
        EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
        json body = json::parse(result->body);
        // The parser marks integers without a minus sign as unsigned, so this rejects negative
        // numbers, fractions and strings. Kept as int64_t, a seed of the full 32-bit range stays
        // positive.
        ASSERT_TRUE(body["seed"].is_number_unsigned());
        seeds.push_back(body["seed"].get<int64_t>());
    }
    EXPECT_NE(seeds[0], seeds[1]);
    EXPECT_NE(seeds[1], seeds[2]);
    BoardDatabase db = board.database();
    for (int64_t seed : seeds) {
        // The seed must be stored exactly once and still be unspent. Had it only been sent and not
        // stored, a game played on it would later be refused as not issued by this board.
        EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds WHERE used_by IS NULL AND seed = " +
                            std::to_string(seed)),
                  1);
    }
    EXPECT_EQ(board.server.stop(), 0);
}

// The PostgreSQL server of the tests, which runs as nobody, as a root
// board's verifiers do; 0 on SQLite.
long postgresql_server() {
    const char *info = getenv("ZELVO_TEST_POSTGRESQL");
    if (info == nullptr) {
        return 0;
    }
    // The first line of this file is the path of the folder that holds the database cluster. The
    // cut below drops the line break, which would otherwise become part of the path.
    std::string folder = read_file(std::string(info) + "/cluster");
    folder = folder.substr(0, folder.find('\n'));
    // PostgreSQL writes its main process id on the first line of postmaster.pid, and atol stops at
    // the end of that line. Text without a number gives 0, which the caller takes for no server.
    return atol(read_file(folder + "/data/postmaster.pid").c_str());
}

TEST(BoardHttp, AVerifierTakenOverReachesNeitherTheDatabaseNorTheBoard) {
    // A recording that took its verifier over tries to spoil the database,
    // listen on a port, start a process that outlives it, and signal the
    // board and its database server. The stand-in tries all that under the
    // game's own confinement, as the board runs it.
    std::string dir = make_temp_dir("board");
    BoardServer server(dir + "/data", ZELVO_VERIFIER_STANDIN, {"--submit-rate", "0"});
    ASSERT_TRUE(server.listening()) << server.log();
    BoardDatabase db(dir + "/data/board.sqlite");
    // Entry 7 is what the attempts on the database could damage; its name and the number of
    // entries are checked afterwards.
    db.exec("INSERT INTO entries (id, name, score, tabs, created_ms, seed) VALUES "
            "(7, 'first', 10, 1, 0, 1002)");
    db.exec("INSERT INTO recordings (entry, text) VALUES (7, 'x')");
    db.issue_seed(1001, 60 * 60 * 1000);
    // The process ids to signal, separated by single blanks: the board's own, then the database
    // server's if there is one. The loop over the answers below relies on this form.
    std::string targets = std::to_string(server.pid());
    if (long postgresql = postgresql_server()) {
        targets += " " + std::to_string(postgresql);
    }
    std::string recording =
        hand_made_recording(1001, 30000) + "attack " + dir + "/data/board.sqlite " + targets + "\n";
    httplib::Client client = server.client();
    httplib::Result result =
        client.Post("/api/games", submission("Mallory", recording), "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 422);
    std::string said = error_of(result).is_string() ? error_of(result).get<std::string>() : "";
    for (const char *attempt : {"database stopped", "file here stopped", "socket stopped",
                                "fork stopped", "exec stopped"}) {
        EXPECT_NE(said.find(attempt), std::string::npos) << attempt << ": " << said;
    }
    // Walks through the ids one at a time. With "812 90", at is 0 and end is 3, which gives "812";
    // the next digit is found at 4, no blank follows, and substr takes the rest, "90". Then at
    // becomes npos, the search finds nothing from there, and the loop ends.
    for (size_t at = 0; (at = targets.find_first_of("0123456789", at)) != std::string::npos;) {
        size_t end = targets.find(' ', at);
        std::string pid = targets.substr(at, end == std::string::npos ? end : end - at);
        EXPECT_NE(said.find("signal " + pid + " stopped"), std::string::npos) << said;
        EXPECT_NE(said.find("ptrace " + pid + " stopped"), std::string::npos) << said;
        at = end;
    }
    // Covers attempts that are missing from the list above: none of them may be reported as done.
    EXPECT_EQ(said.find(" done"), std::string::npos) << said;
    // The entry is whole, the database sound, the board still answers, and
    // the refused recording's seed is spent.
    EXPECT_EQ(db.text("SELECT name FROM entries WHERE id = 7"), "first");
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 1);
    EXPECT_EQ(db.integrity(), "ok");
    // The very same body is sent again. It must stop at the spent seed with 409, so a recording
    // gets one run of the verifier and not as many as its sender likes.
    httplib::Result again =
        client.Post("/api/games", submission("Mallory", recording), "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409);
    EXPECT_EQ(server.stop(), 0);
}

TEST(BoardHttp, RateLimitsRefuseWithRetryAfterAndRecover) {
    // The first number of each pair is how many requests pass at once: three for seeds, two for
    // submissions. The table below repeats these numbers as allowed, so they must be changed
    // together.
    Board board({"--seed-rate", "3/1000", "--submit-rate", "2/1000"});
    ASSERT_TRUE(board.server.listening());
    httplib::Client client = board.server.client();
    // The submissions have an empty body and get 400, which shows that refused submissions count
    // towards the limit as well. The lambdas hold the client by reference, so it must outlive the
    // table.
    struct Case {
        const char *what;
        std::function<httplib::Result()> request;
        int allowed;
        int status_allowed;
    } cases[] = {
        {"seeds", [&] { return client.Get("/api/seed"); }, 3, 200},
        {"submissions", [&] { return client.Post("/api/games", "", "application/json"); }, 2, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.allowed; ++i) {
            httplib::Result result = c.request();
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, c.status_allowed);
        }
        // One request more than the limit allows, sent straight after the others.
        httplib::Result refused = c.request();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 429);
        // A missing header reads as an empty string and atoi makes 0 of it, which the lower bound
        // of 1 catches.
        int retry = atoi(refused->get_header_value("Retry-After").c_str());
        EXPECT_GE(retry, 1);
        EXPECT_LE(retry, 2);
        EXPECT_TRUE(error_of(refused).is_string());
        // Waits as long as the board asked and 100 ms more, so a small difference between the two
        // clocks can't make the retry come too early. A Retry-After of 1 gives 1100 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(retry * 1000 + 100));
        httplib::Result again = c.request();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, c.status_allowed);
    }
    EXPECT_EQ(board.server.stop(), 0);
}

TEST(BoardHttp, PagesShowNamesEscapedAndCarryThePolicy) {
    Board board;
    ASSERT_TRUE(board.server.listening());
    {
        // The block closes this connection before the first request. In the SQL below a doubled
        // single quote stands for one, so the second name ends in a double and a single quote and
        // holds all five characters that HTML needs escaped.
        BoardDatabase db = board.database();
        // Three entries: the middle score was stored first, so ties rank it higher.
        db.exec("INSERT INTO entries (id, name, score, tabs, created_ms, seed) VALUES "
                "(1, 'tie early', 500, 5, 0, 11), (2, '<script>alert(1)</script>&\"''', 900, 9, "
                "0, 12), (3, 'tie late', 500, 4, 0, 13)");
        db.exec("INSERT INTO recordings (entry, text) VALUES (1, 'r1'), (2, 'r2'), (3, 'r3')");
    }
    httplib::Client client = board.server.client();

    httplib::Result home = client.Get("/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    // The page has no such tag of its own, so finding one could only mean that the name was
    // written out as it is.
    EXPECT_EQ(home->body.find("<script>"), std::string::npos);
    EXPECT_NE(home->body.find("&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;"),
              std::string::npos);
    // Offsets in the page stand for places in the ranking: 900 points first, then the two games of
    // 500, entry 1 before entry 3.
    EXPECT_LT(home->body.find("&lt;script"), home->body.find("tie early"));
    EXPECT_LT(home->body.find("tie early"), home->body.find("tie late"));
    EXPECT_NE(home->body.find("/play/?replay=/api/games/1/recording"), std::string::npos);

    // The offset skips the 900 points, so the page holds entries 1 and 3, and the first of them
    // has rank 2. The rank counts from the top of the board and not of the page; total likewise
    // counts all three games.
    httplib::Result page = client.Get("/api/games?offset=1&limit=2");
    ASSERT_TRUE(page);
    json list = json::parse(page->body);
    EXPECT_EQ(list["total"], 3);
    ASSERT_EQ(list["entries"].size(), 2u);
    EXPECT_EQ(list["entries"][0]["rank"], 2);
    EXPECT_EQ(list["entries"][0]["id"], 1);
    EXPECT_EQ(list["entries"][1]["id"], 3);

    httplib::Result entry = client.Get("/games/3");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, 200);
    // A single game's page must also show its rank on the whole board, here 3, although it lists
    // no game above it.
    EXPECT_NE(entry->body.find("<td>3</td><td><a href=\"/games/3\">tie late"), std::string::npos);
    httplib::Result recording = client.Get("/api/games/2/recording");
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->body, "r2");

    // Entry 1 exists, so "/games/1x" would find it if the number were read only up to the first
    // letter. A limit of 101 is one above the largest that is allowed.
    struct Case {
        const char *path;
        int status;
    } cases[] = {
        {"/", 200},
        {"/games/2", 200},
        {"/api/games", 200},
        {"/games/99", 404},
        {"/api/games/99/recording", 404},
        {"/games/1x", 404},
        {"/api/games?limit=101", 400},
        {"/api/games?offset=-1", 400},
        {"/nowhere", 404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        httplib::Result result = client.Get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        // The headers are checked on every case, errors included, since a 404 page is shown by the
        // browser like any other.
        std::string policy = result->get_header_value("Content-Security-Policy");
        EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
        // Errors are JSON with a sentence even under the paths that otherwise give HTML pages.
        if (c.status >= 400) {
            EXPECT_TRUE(error_of(result).is_string()) << result->body;
        }
    }
    EXPECT_EQ(board.server.stop(), 0);
}

TEST(BoardHttp, ServesThePageAllowingOnlyItsOwnInlineBlocks) {
    std::string page = make_temp_dir("page");
    // One inline style, one empty inline script and one script loaded from a file. Only the first
    // two need a hash in the policy; 'self' covers the third.
    write_file(page + "/index.html",
               "<style>abc</style><script></script><script src=\"Zelvo.js\"></script>");
    write_file(page + "/Zelvo.js", "var x;");
    Board board({"--page", page});
    ASSERT_TRUE(board.server.listening());
    httplib::Client client = board.server.client();
    httplib::Result index = client.Get("/play/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    std::string policy = index->get_header_value("Content-Security-Policy");
    // SHA-256 of "" and of "abc".
    EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' "
                          "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=';"),
              std::string::npos)
        << policy;
    EXPECT_NE(
        policy.find("style-src 'self' 'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=';"),
        std::string::npos)
        << policy;
    // A browser enforces every policy header it gets. A second one without the hashes would block
    // the inline blocks that the first allows.
    EXPECT_EQ(index->get_header_value_count("Content-Security-Policy"), 1u);
    httplib::Result script = client.Get("/play/Zelvo.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "var x;");
    // The board's own pages keep the policy without any inline source.
    httplib::Result home = client.Get("/");
    ASSERT_TRUE(home);
    // The hashes belong to the page under /play/ alone; here they would allow inline code that the
    // board's pages don't have.
    EXPECT_EQ(home->get_header_value("Content-Security-Policy").find("sha256"), std::string::npos);
    EXPECT_EQ(board.server.stop(), 0);
}

TEST(BoardHttp, LogsOneSafeLinePerRequestAndEndsOnSigterm) {
    Board board;
    ASSERT_TRUE(board.server.listening());
    httplib::Client client = board.server.client();
    ASSERT_TRUE(client.Get("/api/games"));
    // %0A is an encoded line break. Logged in its decoded form, it would start a new line that
    // reads like an entry of its own.
    ASSERT_TRUE(client.Get("/a%0Aforged%20line"));
    // The server is stopped before its log is read, so the lines of both requests are there.
    EXPECT_EQ(board.server.stop(), 0);
    std::string log = board.server.log();
    EXPECT_NE(log.find("GET /api/games 200 "), std::string::npos) << log;
    // The client's address must be the last thing on its line, directly before the line break.
    EXPECT_NE(log.find(" 127.0.0.1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /a%0Aforged%20line 404 "), std::string::npos) << log;
    EXPECT_EQ(log.find("\nforged"), std::string::npos) << log;
    // The database was closed: no write-ahead log is left to replay.
    EXPECT_EQ(read_file(board.data + "/board.sqlite-wal"), "");
}

TEST(BoardHttp, AFaultOfItsOwnIsA500WithTheReasonOnlyInItsLog) {
    Board board;
    ASSERT_TRUE(board.server.listening());
    // The temporary connection is gone at the end of the statement. The table disappears under a
    // running server, so the next query for a recording fails inside the database.
    board.database().exec("DROP TABLE recordings");
    httplib::Client client = board.server.client();
    httplib::Result broken = client.Get("/api/games/1/recording");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 500);
    EXPECT_NE(error_of(broken).get<std::string>().find("fault of its own"), std::string::npos);
    // The plural is the table's name, which a database message would carry. The request itself has
    // only the singular in its path, so a match can't come from there.
    EXPECT_EQ(broken->body.find("recordings"), std::string::npos) << broken->body;
    // The server goes on.
    httplib::Result list = client.Get("/api/games");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(board.server.stop(), 0);
    // The database's own words for the missing table, on either database.
    std::string log = board.server.log();
    // The same word that must not be in the answer has to be in the log, where whoever runs the
    // board can find the cause.
    EXPECT_NE(log.find("zelvo-board: "), std::string::npos) << log;
    EXPECT_NE(log.find("recordings"), std::string::npos) << log;
}

TEST(BoardHttp, KeepsEntriesAcrossRestartsAndRefusesANewerSchema) {
    std::string dir = make_temp_dir("board");
    std::string data = dir + "/data";
    {
        // Each block ends with its server stopped and its connection closed, so the next server
        // opens the folder alone and can only know what was stored on disk.
        BoardServer server(data, ZELVO_BINARY);
        ASSERT_TRUE(server.listening());
        BoardDatabase db(data + "/board.sqlite");
        db.exec("INSERT INTO entries (id, name, score, tabs, created_ms, seed) VALUES "
                "(4, 'kept', 1, 1, 0, 5)");
        EXPECT_EQ(server.stop(), 0);
    }
    {
        BoardServer server(data, ZELVO_BINARY);
        ASSERT_TRUE(server.listening());
        httplib::Result result = server.client().Get("/api/games");
        ASSERT_TRUE(result);
        // The entry was written past the first server, straight into its database. Finding it here
        // shows that a start on existing data keeps the tables and their rows.
        EXPECT_EQ(json::parse(result->body)["entries"][0]["name"], "kept");
        EXPECT_EQ(server.stop(), 0);
    }
    // No server is running at this point, and the temporary connection closes before the next one
    // starts. Version 99 stands for a schema from a later board.
    BoardDatabase(data + "/board.sqlite").set_schema_version(99);
    BoardServer newer(data, ZELVO_BINARY);
    // The server must give up before it listens. Going on could damage data whose layout it
    // doesn't know.
    EXPECT_FALSE(newer.listening());
    EXPECT_NE(newer.log().find("newer zelvo-board"), std::string::npos) << newer.log();
}

// A game the stand-in verifier passes with `verdict` as its answer.
std::string game_saying(uint32_t seed, const std::string &name, const std::string &game) {
    // The text in game goes into the JSON as it is, after "tabs": 3 and its comma, so it must be
    // one or more complete members without a comma at the end, such as "score": 300. The verdict
    // line follows a complete recording with a 30000 ms clock, so the seed must have been issued
    // longer ago than that.
    return submission(name, hand_made_recording(seed, 30000) +
                                "verdict {\"verdict\": \"ok\", \"frames\": 2, \"games\": [{"
                                "\"ended\": \"full\", \"tabs\": 3, " +
                                game + "}]}\n");
}

TEST(BoardHttp, RanksEachSpeedSettingApartAndPagesOnAfterAGame) {
    std::string dir = make_temp_dir("board");
    std::string data = dir + "/data";
    std::string copy;
    // The board runs the path returned here, and copy is kept for remove_copy at the end of the
    // test.
    std::string standin = reachable_game(ZELVO_VERIFIER_STANDIN, copy);
    BoardServer server(data, standin, {"--submit-rate", "0"});
    ASSERT_TRUE(server.listening());
    BoardDatabase db(data + "/board.sqlite");
    for (uint32_t seed = 2001; seed <= 2005; ++seed) {
        db.issue_seed(seed, 60 * 60 * 1000);
    }
    httplib::Client client = server.client();
    // The rank is the one at the moment of sending, so the order of the cases matters. The first
    // game is alone at 7 tabs and gets 1; the third beats it with 900 to 500 and gets 1 too, which
    // moves the first to 2, as the list below shows. Bob's 300 points also rank 1, because his
    // setting has no other game yet. The zeros in the refused cases are not compared.
    struct Sent {
        const char *what;
        std::string body;
        int status;
        int64_t tabs_per_step;
        int64_t rank;
    } sent[] = {
        {"a decomposed accent at 7 tabs a step",
         game_saying(2001, "Ame\u0301lie", R"("score": 500, "tabs_per_step": 7)"), 201, 7, 1},
        {"the default setting, from a verifier that does not say it",
         game_saying(2002, "Bob", R"("score": 300)"), 201, 10, 1},
        {"a better game at 7", game_saying(2003, "Cy", R"("score": 900, "tabs_per_step": 7)"), 201,
         7, 1},
        {"a piece moved while paused",
         game_saying(2004, "Dee", R"("score": 5000, "moved_while_paused": true)"), 422, 0, 0},
        {"a blank-looking name", game_saying(2005, "\u3164", R"("score": 5000)"), 400, 0, 0},
    };
    for (const Sent &c : sent) {
        SCOPED_TRACE(c.what);
        httplib::Result result = client.Post("/api/games", c.body, "application/json");
        ASSERT_TRUE(result);
        // Asserted, because the later checks count on exactly three stored games.
        ASSERT_EQ(result->status, c.status) << result->body;
        json answer = json::parse(result->body);
        if (c.status == 201) {
            EXPECT_EQ(answer["tabs_per_step"], c.tabs_per_step);
            EXPECT_EQ(answer["rank"], c.rank);
        }
    }
    // The paused game's seed is spent: sent again, it is not verified again.
    httplib::Result paused = client.Post("/api/games", sent[3].body, "application/json");
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->status, 409);
    EXPECT_NE(error_of(paused).dump().find("already been used"), std::string::npos) << paused->body;
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 3);
    // Three stored games and the paused one make four. The blank-looking name was refused before
    // its seed was touched, so 2005 is still free.
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds WHERE used_by IS NOT NULL"), 4);

    // Each setting lists, counts and ranks its own games; the name is stored composed.
    json seven = json::parse(client.Get("/api/games?steps=7")->body);
    EXPECT_EQ(seven["total"], 2);
    ASSERT_EQ(seven["entries"].size(), 2u);
    EXPECT_EQ(seven["entries"][0]["name"], "Cy");
    // The name was sent as a plain e followed by the combining accent U+0301 and comes back as the
    // single character U+00E9. Without this, two names that look the same could be stored as
    // different ones.
    EXPECT_EQ(seven["entries"][1]["name"], "Am\u00e9lie");
    EXPECT_EQ(seven["entries"][1]["rank"], 2);
    // Without a steps parameter the list is that of 10 tabs, the setting Bob's game got because
    // its verdict named none.
    json ten = json::parse(client.Get("/api/games")->body);
    EXPECT_EQ(ten["total"], 1);
    EXPECT_EQ(ten["entries"][0]["name"], "Bob");
    std::string home = client.Get("/")->body;
    EXPECT_NE(home.find("1 game of 10 tabs"), std::string::npos) << home;
    EXPECT_NE(home.find("<a href=\"/steps/7\">7</a>"), std::string::npos) << home;
    // Cy has the best score of all but at another setting, so the front page must leave him out.
    EXPECT_EQ(home.find("Cy"), std::string::npos);
    std::string page7 = client.Get("/steps/7")->body;
    EXPECT_NE(page7.find("2 games of 7 tabs"), std::string::npos) << page7;
    EXPECT_NE(page7.find("<a href=\"/\">10</a>"), std::string::npos) << page7;
    EXPECT_NE(page7.find("<strong>7</strong>"), std::string::npos) << page7;
    EXPECT_LT(page7.find("Cy"), page7.find("Am\u00e9lie"));
    // The database chose the ids of the games sent over HTTP, so the id is read from the list
    // instead of being assumed.
    int64_t amelie = seven["entries"][1]["id"];
    std::string entry = client.Get("/games/" + std::to_string(amelie))->body;
    EXPECT_NE(entry.find("<td>2</td>"), std::string::npos) << entry;
    EXPECT_NE(entry.find("<a href=\"/steps/7\">The board of 7 tabs a speed step</a>"),
              std::string::npos)
        << entry;

    // 150 more games at the default setting: the page shows 100 and links
    // on after its last, and the list goes on from any game as from an offset.
    std::string values;
    // The scores run from 1000 down to 961. The remainders 0 to 29 come up four times each and 30
    // to 39 three times, so every score is shared by several games. All of them beat Bob's 300,
    // which puts him last of the 151. The insert names no setting, so the games count for the
    // default one.
    for (int i = 0; i < 150; ++i) {
        values += std::string(i ? ", " : "") + "('p" + std::to_string(i) + "', " +
                  std::to_string(1000 - i % 40) + ", 1, 0, " + std::to_string(3000 + i) + ")";
    }
    db.exec("INSERT INTO entries (name, score, tabs, created_ms, seed) VALUES " + values);
    json first = json::parse(client.Get("/api/games?limit=100")->body);
    ASSERT_EQ(first["entries"].size(), 100u);
    // The hundredth game is the last on the first page, and its id is what the link to the next
    // page must carry.
    int64_t hundredth = first["entries"][99]["id"];
    EXPECT_EQ(first["next"], hundredth);
    std::string board = client.Get("/")->body;
    EXPECT_NE(board.find("<a href=\"/?after=" + std::to_string(hundredth) + "\">Next</a>"),
              std::string::npos);
    // The second page holds ranks 101 to 151, so its 51 games fit and there is nothing to link on
    // to.
    std::string second = client.Get("/?after=" + std::to_string(hundredth))->body;
    EXPECT_NE(second.find("<tr><td>101</td>"), std::string::npos);
    EXPECT_NE(second.find("<tr><td>151</td>"), std::string::npos);
    EXPECT_EQ(second.find("Next</a>"), std::string::npos) << "a link past the last game";
    // Each depth cuts through games of equal score: ranks 1 and 2 both have 1000, 37 and 38 have
    // 991, 99 and 100 have 976, and 140 and 141 have 964. Going on by score alone would skip or
    // repeat games there. A depth must be at least 1, because the game before it is looked up at
    // depth - 1.
    for (int64_t depth : {1, 37, 99, 140}) {
        SCOPED_TRACE(depth);
        json at =
            json::parse(client.Get("/api/games?limit=5&offset=" + std::to_string(depth))->body);
        int64_t before =
            json::parse(client.Get("/api/games?limit=1&offset=" + std::to_string(depth - 1))
                            ->body)["entries"][0]["id"];
        json after =
            json::parse(client.Get("/api/games?limit=5&after=" + std::to_string(before))->body);
        // Whole entries are compared, ranks included, so going on after a game must number the
        // rows just as an offset does.
        EXPECT_EQ(after["entries"], at["entries"]);
        EXPECT_EQ(after["first_rank"], depth + 1);
    }

    // The settings run from 5 to 15, and one without games still has a page. Offsets go up to
    // 10000, even past the last game. A game given to after must exist and belong to the setting
    // listed, which is why the same id is refused without steps=7 and accepted with it. Giving
    // after and offset together is refused, since each sets a starting point.
    struct Case {
        std::string path;
        int status;
    } cases[] = {
        {"/steps/5", 200},
        {"/steps/15", 200},
        {"/steps/4", 404},
        {"/steps/16", 404},
        {"/api/games?steps=4", 400},
        {"/api/games?steps=x", 400},
        {"/api/games?offset=10000", 200},
        {"/api/games?offset=10001", 400},
        {"/api/games?after=99999", 400},
        {"/api/games?after=" + std::to_string(amelie), 400}, // a game of another setting
        {"/api/games?steps=7&after=" + std::to_string(amelie), 200},
        {"/api/games?after=1&offset=1", 400},
        {"/?after=abc", 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        httplib::Result result = client.Get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
    }
    EXPECT_EQ(server.stop(), 0);
    remove_copy(copy);
}

// How many verifier job folders were made in the folder that `watch` (an
// inotify descriptor) watches, since it was last read.
int verifier_runs(int watch) {
    int runs = 0;
    // The buffer is cast to the event struct below, so it needs that struct's alignment, which a
    // plain char array doesn't promise.
    alignas(struct inotify_event) char events[64 * 1024];
    ssize_t got;
    // The descriptor must be non-blocking: once the queue is empty, read gives -1 and the loop
    // ends. On a blocking one it would wait for an event that never comes.
    while ((got = read(watch, events, sizeof events)) > 0) {
        for (char *at = events; at < events + got;) {
            auto *event = reinterpret_cast<struct inotify_event *>(at);
            // The name is there only when len is above 0, so that is tested before the name is
            // read. The seven characters compared are the whole prefix "verify-"; other things
            // made in the folder don't count.
            runs += event->len > 0 && (event->mask & IN_CREATE) &&
                    strncmp(event->name, "verify-", 7) == 0;
            // Events differ in length. The len field includes the NULs that pad the name, so this
            // step lands exactly on the next event.
            at += sizeof(struct inotify_event) + event->len;
        }
    }
    return runs;
}

TEST(BoardHttp, CopiesSentSideBySideAreVerifiedOnce) {
    // Eight copies of one game at once, while its verification takes a
    // second: one verifier runs; the copies are refused without one.
    std::string dir = make_temp_dir("board");
    std::string data = dir + "/data";
    std::string copy;
    std::string standin = reachable_game(ZELVO_VERIFIER_STANDIN, copy);
    // Both limits are set to 0 so that the seven refusals come from the seed being taken and not
    // from a limit.
    BoardServer server(data, standin, {"--submit-rate", "0", "--verify-budget", "0"});
    ASSERT_TRUE(server.listening());
    BoardDatabase db(data + "/board.sqlite");
    // Non-blocking, as verifier_runs needs it to stop reading at the end of the queue.
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    std::string jobs = data + "/verify/board-" + std::to_string(server.pid());
    // inotify reports only what happens after the watch is added, so this must come before the
    // first post. The folder carries the server's process id and must already exist, which is why
    // the server has to be listening first.
    ASSERT_GE(inotify_add_watch(watch, jobs.c_str(), IN_CREATE), 0) << jobs;
    db.issue_seed(3001, 60 * 60 * 1000);
    std::string body =
        submission("Ann", hand_made_recording(3001, 30000) +
                              "linger 1000\nverdict {\"verdict\": \"ok\", \"frames\": 2, "
                              "\"games\": [{\"ended\": \"full\", \"tabs\": 3, \"score\": 70}]}\n");
    // Both vectors get their full size before the threads start. Each thread writes only its own
    // element and nothing is moved in memory, so no lock is needed.
    std::vector<int> statuses(8, 0);
    std::vector<std::string> sentences(8);
    std::vector<std::thread> senders;
    for (size_t i = 0; i < statuses.size(); ++i) {
        // The index is captured by value, because the loop changes its own while the threads run.
        // Every thread makes its own client, so the posts don't wait for each other on one
        // connection. A post without a response is noted as -1 and makes the counts below fail.
        senders.emplace_back([&, i] {
            httplib::Result r = server.client().Post("/api/games", body, "application/json");
            statuses[i] = r ? r->status : -1;
            sentences[i] = r ? error_of(r).dump() : "";
        });
    }
    for (std::thread &t : senders) {
        t.join();
    }
    // One 201 and seven 409 account for all eight posts, so no copy may end in any other way.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 7);
    int waited = 0;
    for (const std::string &sentence : sentences) {
        // The comparison adds 1 for each sentence that has the text and 0 otherwise; the sentence
        // of the accepted post is a JSON null and adds nothing.
        waited += sentence.find("being verified for another submission") != std::string::npos;
    }
    // Copies that came after the store are refused as used, the rest while
    // their twin was verified; none was verified itself.
    EXPECT_GE(waited, 1);
    // Read after all threads have joined, when every post has been answered and any job folder
    // made for one is already in the queue.
    EXPECT_EQ(verifier_runs(watch), 1);
    close(watch);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 1);
    EXPECT_EQ(server.stop(), 0);
    remove_copy(copy);
}

} // namespace
