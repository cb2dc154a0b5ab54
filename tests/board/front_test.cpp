// The board's HTTP front as a stranger on the network meets it: requests no
// proper client would send, each with what it cost the server measured from
// /proc; slow and idle connections by the hundred; pipelined and keep-alive
// requests; the page's files; and who a request counts as.
#include "board/client_address.h"
#include "board/page_files.h"
#include "board/server.h"
#include "tests/board/board_server.h"
#include "tests/board/raw_client.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

using json = nlohmann::json;

using Board = TestBoard;

TEST(BoardFront, ClientAddressesAndTheirKeys) {
    std::vector<AddressRange> trusted(2);
    ASSERT_TRUE(parse_range("127.0.0.1/32", trusted[0]));
    ASSERT_TRUE(parse_range("10.1.0.0/16", trusted[1]));
    struct Case {
        const char *peer;
        const char *forwarded;
        const char *client;
    } cases[] = {
        {"198.51.100.7", "", "198.51.100.7"},
        // An untrusted peer's list is its own invention.
        {"198.51.100.7", "203.0.113.1", "198.51.100.7"},
        {"127.0.0.1", "", "127.0.0.1"},
        {"127.0.0.1", "203.0.113.1", "203.0.113.1"},
        // What the client wrote stands left of what the proxy appended.
        {"127.0.0.1", "6.6.6.6, 203.0.113.1", "203.0.113.1"},
        // Through two trusted proxies, the first untrusted hop from the right.
        {"127.0.0.1", "6.6.6.6,203.0.113.1 , 10.1.2.3", "203.0.113.1"},
        {"127.0.0.1", "garbage, 203.0.113.1", "203.0.113.1"},
        {"127.0.0.1", "203.0.113.1, garbage", "127.0.0.1"},
        {"127.0.0.1", "10.1.2.3", "10.1.2.3"},
        {"127.0.0.1", "2001:db8::5", "2001:db8::5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " / " + c.forwarded);
        EXPECT_EQ(client_address(c.peer, c.forwarded, trusted), c.client);
    }

    struct Key {
        const char *address;
        const char *key;
    } keys[] = {
        {"203.0.113.1", "203.0.113.1"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"::ffff:192.0.2.9", "192.0.2.9"},
        {"not an address", "not an address"},
    };
    for (const Key &k : keys) {
        EXPECT_EQ(rate_key(k.address), k.key) << k.address;
    }

    AddressRange range;
    for (const char *bad : {"", "1.2.3.4/33", "::/129", "1.2.3/8", "1.2.3.4/", "1.2.3.4/x"}) {
        EXPECT_FALSE(parse_range(bad, range)) << bad;
    }
    ASSERT_TRUE(parse_range("2001:db8::/32", range));
    EXPECT_TRUE(in_ranges("2001:db8:ffff::1", {range}));
    EXPECT_FALSE(in_ranges("2001:db9::1", {range}));
    EXPECT_FALSE(in_ranges("32.1.13.184", {range}));
}

TEST(BoardFront, PageFileNames) {
    struct Case {
        const char *name;
        const char *type;
        bool hashed;
    } cases[] = {
        {"index.html", "text/html; charset=utf-8", false},
        {"Zelvo.js", "text/javascript; charset=utf-8", false},
        {"Zelvo.3f2a9c0d.wasm", "application/wasm", true},
        {"Zelvo.3f2a9c0d1234.js", "text/javascript; charset=utf-8", true},
        {"Zelvo.3f2a9c0.wasm", "application/wasm", false},    // seven digits
        {"Zelvo.3F2A9C0D.wasm", "application/wasm", false},   // upper case
        {"Zelvo.3f2a9c0g.wasm", "application/wasm", false},   // not hex
        {"3f2a9c0d.wasm", "application/wasm", false},         // no name before it
        {"Zelvo.js.html", "text/html; charset=utf-8", false}, // the last ending counts
        {"Zelvo.js.gz", "application/octet-stream", false},
        {"README", "application/octet-stream", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(page_content_type(c.name), c.type) << c.name;
        EXPECT_EQ(name_has_hash(c.name), c.hashed) << c.name;
    }
    struct Coding {
        const char *accept;
        bool br, gzip;
    } codings[] = {
        {"", false, false},    {"gzip, deflate, br", true, true},
        {"gzip", false, true}, {"br;q=0, gzip;q=0.5", false, true},
        {"*", true, true},     {"*, br;q=0", false, true},
        {"BR", true, false},   {"identity", false, false},
    };
    for (const Coding &c : codings) {
        EXPECT_EQ(accepts_coding(c.accept, "br"), c.br) << c.accept;
        EXPECT_EQ(accepts_coding(c.accept, "gzip"), c.gzip) << c.accept;
    }
}

// Bytes from a pattern, in pieces, up to `total`: a hostile stream that the
// test never holds whole.
std::function<std::string()> stream_of(const std::string &piece, size_t total) {
    auto sent = std::make_shared<size_t>(0);
    return [piece, total, sent] {
        if (*sent >= total) {
            return std::string();
        }
        *sent += piece.size();
        return piece;
    };
}

std::string repeated(const std::string &text, size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
        out += text;
    }
    return out;
}

TEST(BoardFront, HostileRequestsAreRefusedWithinBounds) {
    std::string page = make_temp_dir("page");
    write_file(page + "/index.html", "<p>page</p>");
    write_file(page + "/Zelvo.js", "var x;");
    Board board({"--page", page, "--seed-rate", "0"});
    ASSERT_TRUE(board.server.listening());
    const int port = board.server.port();
    const size_t huge = 32u << 20;
    const std::string host = "Host: x\r\n";
    const std::string kib = repeated("a", 1024);
    // A body of 828 bytes said to be brotli: whatever it would unpack to is
    // never unpacked.
    const std::string packed = repeated("\x1b\xff\xff\x0f", 828);
    std::string ranges = "bytes=0-";
    for (int i = 0; i < 3000; ++i) {
        ranges += ",0-";
    }

    struct Case {
        const char *what;
        std::string request;
        std::function<std::string()> more; // the rest, streamed
        int status;                        // 0: the connection is closed unanswered
        bool ours;                         // a JSON error of the board's own
        const char *says;
    } cases[] = {
        {"a huge request line", "GET /" + kib, stream_of(kib, huge), 414, false, ""},
        {"a huge header line", "GET / HTTP/1.1\r\n" + host + "X: " + kib, stream_of(kib, huge), 431,
         false, ""},
        {"many header lines", "GET / HTTP/1.1\r\n" + host + repeated("a:b\r\n", 500) + "\r\n",
         nullptr, 431, true, "header lines"},
        {"32 MB of header lines", "GET / HTTP/1.1\r\n" + host,
         stream_of(repeated("a:b\r\n", 64 * 1024), huge), 431, false, ""},
        {"a huge chunked body",
         "POST /api/games HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
         stream_of("400\r\n" + kib + "\r\n", huge), 413, true, "256 KiB"},
        {"a huge body said to be huge",
         "POST /api/games HTTP/1.1\r\n" + host + "Content-Length: 33554432\r\n\r\n",
         stream_of(kib, huge), 413, true, "256 KiB"},
        // Without a length there is no body: what follows is read as the
        // next request, whose line never ends.
        {"a body without a length", "POST /api/games HTTP/1.1\r\n" + host + "\r\n",
         stream_of(kib, huge), 400, true, "JSON object"},
        {"two lengths",
         "POST /api/games HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
         nullptr, 400, true, "more than once"},
        {"a length and chunks",
         "POST /api/games HTTP/1.1\r\n" + host +
             "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         nullptr, 400, true, "more than once"},
        {"a transfer coding of gzip",
         "POST /api/games HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n",
         nullptr, 400, true, "chunked"},
        {"a brotli body",
         "POST /api/games HTTP/1.1\r\n" + host + "Content-Encoding: br\r\nContent-Length: " +
             std::to_string(packed.size()) + "\r\n\r\n" + packed,
         nullptr, 415, true, "compressed"},
        {"a gzip body",
         "POST /api/games HTTP/1.1\r\n" + host +
             "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n" + repeated("\x1f\x8b", 20),
         nullptr, 415, true, "compressed"},
        {"a HEAD of a seed", "HEAD /api/seed HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
         nullptr, 405, true, ""},
        {"a NUL in the page's path",
         "GET /play/Zelvo.js%00.html HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", nullptr,
         404, true, "nothing at this address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_peak(board.server.pid());
        Usage before = usage_of(board.server.pid());
        std::string text = send_raw(port, c.request, c.more, 15);
        Usage after = usage_of(board.server.pid());
        std::vector<RawAnswer> answers = parse_answers(
            text, c.request.rfind("HEAD", 0) == 0 ? std::vector<size_t>{0} : std::vector<size_t>{});
        ASSERT_FALSE(answers.empty()) << text.substr(0, 300);
        EXPECT_EQ(answers[0].status, c.status);
        if (c.ours) {
            EXPECT_EQ(answers[0].header("content-type"), "application/json");
            EXPECT_NE(answers[0].header("content-security-policy").find("default-src 'self'"),
                      std::string::npos);
            EXPECT_EQ(answers[0].header("x-content-type-options"), "nosniff");
            if (c.request.rfind("HEAD", 0) != 0) {
                json error = json::parse(answers[0].body, nullptr, false);
                ASSERT_TRUE(error.is_object()) << answers[0].body;
                EXPECT_NE(error["error"].get<std::string>().find(c.says), std::string::npos)
                    << error;
            }
        }
        // What the request made the server hold at its peak, and the
        // processor time it cost, however much the client sent.
        int64_t held_kib = after.peak_kib - before.rss_kib;
        EXPECT_LT(held_kib, 256 + 4 * 1024) << "held " << held_kib << " KiB";
        EXPECT_LT(after.cpu_ms - before.cpu_ms, 200) << "spent " << after.cpu_ms - before.cpu_ms;
    }

    // A Range header is not obeyed: the whole answer once, its normal size.
    std::string text = send_raw(port, "GET /api/games HTTP/1.1\r\n" + host + "Range: " + ranges +
                                          "\r\nConnection: close\r\n\r\n");
    std::vector<RawAnswer> answers = parse_answers(text);
    ASSERT_EQ(answers.size(), 1u) << text.substr(0, 300);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].header("content-range"), "");
    EXPECT_EQ(answers[0].body,
              "{\"entries\":[],\"first_rank\":1,\"next\":null,\"steps\":10,\"total\":0}\n");

    // The HEAD issued nothing, and nothing else stored anything.
    BoardDatabase db(board.data + "/board.sqlite");
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM seeds"), 0);
    EXPECT_EQ(db.number("SELECT COUNT(*) FROM entries"), 0);
    EXPECT_EQ(board.server.stop(), 0);
}

TEST(BoardFront, PipelinedAndKeptAliveRequestsAreAllAnsweredInOrder) {
    Board board({"--seed-rate", "0"});
    ASSERT_TRUE(board.server.listening());
    const std::string host = "Host: x\r\n";
    // Three requests in one write, the last asking to close.
    std::string text = send_raw(
        board.server.port(),
        "GET /api/games?limit=1 HTTP/1.1\r\n" + host + "\r\nGET /nowhere HTTP/1.1\r\n" + host +
            "\r\nHEAD /api/seed HTTP/1.1\r\n" + host + "\r\nGET /api/games?offset=5 HTTP/1.1\r\n" +
            host + "Connection: close\r\n\r\n");
    std::vector<RawAnswer> answers = parse_answers(text, {2});
    ASSERT_EQ(answers.size(), 4u) << text;
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].body,
              "{\"entries\":[],\"first_rank\":1,\"next\":null,\"steps\":10,\"total\":0}\n");
    EXPECT_EQ(answers[1].status, 404);
    EXPECT_EQ(answers[2].status, 405);
    EXPECT_EQ(answers[3].status, 200);
    EXPECT_EQ(answers[3].body,
              "{\"entries\":[],\"first_rank\":6,\"next\":null,\"steps\":10,\"total\":0}\n");

    // One connection, one request after another, each answered on it.
    int fd = connect_to(board.server.port());
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 20; ++i) {
        std::string request =
            "GET /api/games?offset=" + std::to_string(i) + " HTTP/1.1\r\n" + host + "\r\n";
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        RawAnswer one = read_answer(fd, 10);
        ASSERT_NE(one.status, 0) << "closed after " << i << " requests";
        EXPECT_EQ(one.status, 200);
        EXPECT_NE(one.body.find("\"first_rank\":" + std::to_string(i + 1) + ","), std::string::npos)
            << one.body;
    }
    close(fd);
    EXPECT_EQ(board.server.stop(), 0);
}

TEST(BoardFront, AClientIsAnsweredWhileHundredsOfSlowAndIdleConnectionsAreOpen) {
    Board board;
    ASSERT_TRUE(board.server.listening());
    const int port = board.server.port();
    // A 65th connection from one client is closed unanswered. The first 64
    // are each answered once and kept open, so all of them are counted.
    const std::string request = "GET /api/games HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<int> own;
    for (int i = 0; i < MAX_CONNECTIONS_PER_CLIENT; ++i) {
        own.push_back(connect_to(port, "127.0.0.99"));
        ASSERT_GE(own.back(), 0);
        send(own.back(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    for (int fd : own) {
        EXPECT_EQ(read_answer(fd, 10).status, 200);
    }
    int over = connect_to(port, "127.0.0.99");
    ASSERT_GE(over, 0);
    send(over, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_EQ(read_all(over, 10), "");
    close(over);
    for (int fd : own) {
        close(fd);
    }

    Usage quiet = usage_of(board.server.pid());
    // 500 connections from 20 loopback addresses, 25 each (the limit per
    // client is 64): half idle, half sending a header a byte at a time.
    std::vector<int> slow;
    for (int i = 0; i < 500; ++i) {
        int fd = connect_to(port, "127.0.0." + std::to_string(2 + i % 20));
        ASSERT_GE(fd, 0) << i;
        if (i % 2 == 0) {
            send(fd, "GET / HTTP/1.1\r\nX", 17, MSG_NOSIGNAL);
        }
        slow.push_back(fd);
    }
    // The sending half go on with a byte every two seconds, which keeps
    // them from ever being idle.
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        for (int round = 0; round < 20 && dripping; ++round) {
            for (size_t i = 0; i < slow.size(); i += 2) {
                send(slow[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
    });
    Usage held = usage_of(board.server.pid());
    httplib::Client client = board.server.client();
    httplib::Result home = client.Get("/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    httplib::Result list = client.Get("/api/games");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);

    // None of them may stay past the time a header may take, bytes or not:
    // each is closed by the server (the limit is 10 s; the bound here is
    // generous).
    auto start = std::chrono::steady_clock::now();
    int closed = 0;
    for (int fd : slow) {
        auto left = std::chrono::seconds(40) - (std::chrono::steady_clock::now() - start);
        pollfd p{fd, POLLIN, 0};
        char c;
        int waited = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
        closed += poll(&p, 1, waited) == 1 && recv(fd, &c, 1, 0) <= 0 ? 1 : 0;
        close(fd);
    }
    dripping = false;
    drip.join();
    EXPECT_EQ(closed, 500);
    // 500 open connections held a few MiB at most: less than 64 KiB each.
    int64_t grown = held.rss_kib - quiet.rss_kib;
    std::cout << "500 slow connections held " << grown << " KiB" << std::endl;
    EXPECT_LT(grown, 500 * 64);
    EXPECT_EQ(board.server.stop(), 0);
}

TEST(BoardFront, ASlowVerificationHoldsUpNoOneAndIsAnsweredBeforeTheEnd) {
    // A verifier that takes eight seconds, longer than a connection may be
    // idle, and then says nothing of use; only the board's own proof at its
    // start (seed 1) is answered at once, as a working verifier would.
    std::string dir = make_temp_dir("board");
    std::string game = dir + "/slow-game";
    write_file(game, "#!/bin/sh\nread magic; read seed\n"
                     "if [ \"$seed\" = \"seed 1\" ]; then\n"
                     "  echo '{\"verdict\": \"ok\", \"frames\": 1, \"games\": []}'; exit 0\n"
                     "fi\nsleep 8\n");
    chmod(game.c_str(), 0755);
    BoardServer server(dir + "/data", game, {"--submit-rate", "0"});
    ASSERT_TRUE(server.listening());
    BoardDatabase(dir + "/data/board.sqlite").issue_seed(77, 60 * 60 * 1000);
    std::atomic<int> submitted{0};
    std::thread sender([&] {
        httplib::Result result = server.client().Post(
            "/api/games", submission("Ann", hand_made_recording(77, 30000)), "application/json");
        submitted = result ? result->status : -1;
    });
    // While it is verified, other clients are answered.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    httplib::Client client = server.client();
    for (int i = 0; i < 5; ++i) {
        httplib::Result home = client.Get("/");
        ASSERT_TRUE(home);
        EXPECT_EQ(home->status, 200);
    }
    EXPECT_EQ(submitted, 0);
    // SIGTERM now: a client that comes after it is closed unanswered, while
    // the submission still gets its answer; then the board ends.
    kill(server.pid(), SIGTERM);
    std::string late = "served";
    for (int i = 0; i < 50 && !late.empty(); ++i) {
        late = send_raw(server.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                        nullptr, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(late, "");
    EXPECT_EQ(submitted, 0) << "the submission was answered before the late client was refused";
    EXPECT_EQ(server.stop(), 0);
    sender.join();
    // A verifier that gives no verdict is the board's fault, not the player's.
    EXPECT_EQ(submitted, 500);
    EXPECT_NE(server.log().find("POST /api/games 500 "), std::string::npos) << server.log();
}

TEST(BoardFront, ServesThePageFromDiskWithItsCaching) {
    std::string page = make_temp_dir("page");
    std::string outside = make_temp_dir("outside");
    write_file(page + "/index.html", "<p>page</p>");
    write_file(page + "/Zelvo.js", "var x;");
    write_file(page + "/Zelvo.js.gz", "gzipped");
    write_file(page + "/Zelvo.js.br", "brotli");
    write_file(page + "/Zelvo.3f2a9c0d.wasm", "wasm");
    write_file(page + "/Zelvo.3f2a9c0d.wasm.gz", "wasm gzipped");
    write_file(page + "/.hidden", "no");
    write_file(outside + "/secret", "no");
    ASSERT_EQ(symlink((outside + "/secret").c_str(), (page + "/secret").c_str()), 0);
    mkdir((page + "/sub").c_str(), 0755);
    write_file(page + "/sub/a.css", "p{}");
    Board board({"--page", page});
    ASSERT_TRUE(board.server.listening());
    // A bare client: a proper one would unpack what it is sent.
    auto get = [&board](const std::string &path, const std::string &headers,
                        const char *method = "GET") {
        std::vector<RawAnswer> answers = parse_answers(
            send_raw(board.server.port(), std::string(method) + " " + path +
                                              " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                                              headers + "\r\n"),
            method == std::string("HEAD") ? std::vector<size_t>{0} : std::vector<size_t>{});
        return answers.empty() ? RawAnswer() : answers[0];
    };

    struct Case {
        const char *path;
        const char *accept;
        int status;
        const char *body;
        const char *type;
        const char *coding;
        const char *cache;
    } cases[] = {
        {"/play/", "", 200, "<p>page</p>", "text/html; charset=utf-8", "", "no-cache"},
        {"/play/index.html", "", 200, "<p>page</p>", "text/html; charset=utf-8", "", "no-cache"},
        {"/play/Zelvo.js", "", 200, "var x;", "text/javascript; charset=utf-8", "", "no-cache"},
        {"/play/Zelvo.js", "gzip", 200, "gzipped", "text/javascript; charset=utf-8", "gzip",
         "no-cache"},
        {"/play/Zelvo.js", "gzip, br", 200, "brotli", "text/javascript; charset=utf-8", "br",
         "no-cache"},
        {"/play/Zelvo.js", "br;q=0, gzip", 200, "gzipped", "text/javascript; charset=utf-8", "gzip",
         "no-cache"},
        {"/play/Zelvo.3f2a9c0d.wasm", "br", 200, "wasm", "application/wasm", "",
         "public, max-age=31536000, immutable"},
        {"/play/Zelvo.3f2a9c0d.wasm", "gzip", 200, "wasm gzipped", "application/wasm", "gzip",
         "public, max-age=31536000, immutable"},
        {"/play/sub/a.css", "", 200, "p{}", "text/css; charset=utf-8", "", "no-cache"},
        {"/play/Zelvo.js%00.html", "", 404, nullptr, nullptr, nullptr, nullptr},
        {"/play/../data/board.sqlite", "", 404, nullptr, nullptr, nullptr, nullptr},
        {"/play/%2e%2e/data/board.sqlite", "", 404, nullptr, nullptr, nullptr, nullptr},
        {"/play/sub/..%2fZelvo.js", "", 404, nullptr, nullptr, nullptr, nullptr},
        {"/play/sub%5ca.css", "", 404, nullptr, nullptr, nullptr, nullptr},
        {"/play//Zelvo.js", "", 404, nullptr, nullptr, nullptr, nullptr},
        {"/play/.hidden", "", 404, nullptr, nullptr, nullptr, nullptr},
        {"/play/secret", "", 404, nullptr, nullptr, nullptr, nullptr},
        {"/play/sub", "", 404, nullptr, nullptr, nullptr, nullptr},
        {"/play/missing.js", "", 404, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.accept);
        std::string accept = *c.accept ? std::string("Accept-Encoding: ") + c.accept + "\r\n" : "";
        RawAnswer result = get(c.path, accept);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.header("content-security-policy").find("default-src"), std::string::npos);
        if (c.status != 200) {
            EXPECT_EQ(result.header("content-type"), "application/json");
            continue;
        }
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(result.header("content-type"), c.type);
        EXPECT_EQ(result.header("content-encoding"), c.coding);
        EXPECT_EQ(result.header("cache-control"), c.cache);
        EXPECT_EQ(result.header("accept-ranges"), "");
        bool copies = std::string(c.path).find("Zelvo.") != std::string::npos;
        EXPECT_EQ(result.header("vary"), copies ? "Accept-Encoding" : "");
        std::string etag = result.header("etag");
        ASSERT_FALSE(etag.empty());
        // Asked again with its tag: 304 and no body.
        RawAnswer again = get(c.path, accept + "If-None-Match: \"other\", " + etag + "\r\n");
        EXPECT_EQ(again.status, 304);
        EXPECT_EQ(again.body, "");
        EXPECT_EQ(again.header("etag"), etag);
    }

    // A file changed on disk gets a new tag.
    RawAnswer first = get("/play/sub/a.css", "");
    write_file(page + "/sub/a.css", "p{color:red}");
    RawAnswer changed = get("/play/sub/a.css", "");
    EXPECT_EQ(changed.body, "p{color:red}");
    EXPECT_NE(changed.header("etag"), first.header("etag"));

    // Without its slash the page would load its files from the wrong folder.
    RawAnswer bare = get("/play?replay=/api/games/1/recording", "");
    EXPECT_EQ(bare.status, 301);
    EXPECT_EQ(bare.header("location"), "/play/?replay=/api/games/1/recording");
    // HEAD: the headers alone.
    RawAnswer head = get("/play/Zelvo.js", "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "6");
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(board.server.stop(), 0);
}

TEST(BoardFront, TrustedProxiesNameTheClientAndIPv6CountsBySlash64) {
    // The board on IPv6 behind a proxy on ::1, whose X-Forwarded-For names
    // the client.
    Board board({"--listen", "[::1]:0", "--trusted-proxy", "::1/128", "--seed-rate", "2/60000"});
    ASSERT_TRUE(board.server.listening());
    auto seed = [&](const std::string &forwarded) {
        std::string request = "GET /api/seed HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        if (!forwarded.empty()) {
            request += "X-Forwarded-For: " + forwarded + "\r\n";
        }
        request += "\r\n";
        int fd = connect_to(board.server.port(), "", "::1");
        if (fd < 0) {
            return 0;
        }
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::vector<RawAnswer> answers = parse_answers(read_all(fd, 10));
        close(fd);
        return answers.empty() ? 0 : answers[0].status;
    };
    struct Case {
        const char *forwarded;
        int status;
    } cases[] = {
        {"2001:db8:1:2::1", 200},
        {"2001:db8:1:2::ffff", 200},
        // The third from the same /64, whatever its own address.
        {"2001:db8:1:2:aaaa::1", 429},
        {"2001:db8:1:3::1", 200},
        // What a client wrote before the proxy's own entry changes nothing.
        {"2001:db8:1:3::1, 2001:db8:1:2::7", 429},
        {"203.0.113.1", 200},
        {"203.0.113.1", 200},
        {"203.0.113.1", 429},
        // The proxy itself, when it names nobody.
        {"", 200},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(seed(c.forwarded), c.status) << c.forwarded;
    }
    EXPECT_EQ(board.server.stop(), 0);
    std::string log = board.server.log();
    EXPECT_NE(log.find("GET /api/seed 429 "), std::string::npos);
    EXPECT_NE(log.find(" 2001:db8:1:2:aaaa::1\n"), std::string::npos) << log;
}

TEST(BoardFront, ListensOnIPv6AndRefusesABadListenAddress) {
    struct Case {
        const char *listen;
        const char *host;
        bool listens;
    } cases[] = {
        {"[::1]:0", "::1", true}, {"[::]:0", "::1", true}, {"0.0.0.0:0", "127.0.0.1", true},
        {"::1:0", "", false},     {"[::1:0", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listen);
        Board board({"--listen", c.listen});
        EXPECT_EQ(board.server.listening(), c.listens) << board.server.log();
        if (!c.listens) {
            continue;
        }
        int fd = connect_to(board.server.port(), "", c.host);
        ASSERT_GE(fd, 0);
        std::string request = "GET /api/games HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::vector<RawAnswer> answers = parse_answers(read_all(fd, 10));
        close(fd);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, 200);
        EXPECT_EQ(board.server.stop(), 0);
    }
}

} // namespace
