// Ordinary traffic across the rate limits' refill time: several addresses
// (all of 127.0.0.0/8 is loopback, so each client binds a source address of
// its own) ask for seeds and send bodies while their buckets run out, fill
// up, expire and are swept by each other's requests. On a shared database
// that is when one request's sweep removes the row another is about to take.
#include "tests/board/board_server.h"
#include "tests/support/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace {

// One request over a connection of its own from `source` (an address of
// 127.0.0.0/8); the status, or 0 when no answer came.
int request_from(const std::string &source, int port, const std::string &request) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string answer;
    if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t n;
        while (answer.size() < 64 && (n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    // "HTTP/1.1 200 OK"
    if (answer.compare(0, 5, "HTTP/") != 0 || answer.find(' ') == std::string::npos) {
        return 0;
    }
    return atoi(answer.c_str() + answer.find(' ') + 1);
}

TEST(BoardTraffic, AddressesAcrossTheRefillTimeNeverMeetAFault) {
    // One token a bucket, one more every 300 ms: every bucket is full again,
    // and may be swept, 300 ms after its last request.
    std::string data = make_temp_dir("board") + "/data";
    BoardServer server(data, ZELVO_BINARY, {"--seed-rate", "1/300", "--submit-rate", "1/300"});
    ASSERT_TRUE(server.listening());
    const int clients = 8;
    const auto seconds = std::chrono::seconds(60);
    const auto end = std::chrono::steady_clock::now() + seconds;
    std::mutex mutex;
    std::map<int, int> statuses; // status -> how many
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k) {
        threads.emplace_back([&, k] {
            std::string source = "127.0.0." + std::to_string(2 + k);
            std::mt19937 random(static_cast<unsigned>(k));
            // Each kind every 240 to 380 ms: around its bucket's refill.
            std::uniform_int_distribution<int> pause_ms(120, 190);
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
                // Seeds, and bodies refused by their form after the limit
                // took its token: both kinds of bucket churn.
                int status = request_from(
                    source, server.port(),
                    i % 2 == 0
                        ? "GET /api/seed HTTP/1.1\r\nHost: board\r\nConnection: close\r\n\r\n"
                        : "POST /api/games HTTP/1.1\r\nHost: board\r\nConnection: close\r\n"
                          "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++statuses[status];
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    std::string seen;
    int answered = 0;
    for (const auto &[status, n] : statuses) {
        seen += " " + std::to_string(status) + ":" + std::to_string(n);
        answered += n;
        EXPECT_TRUE(status == 200 || status == 400 || status == 429)
            << n << " answers with status " << status;
    }
    std::cout << "answers by status:" << seen << "\n";
    // The limits both let requests through and refused some: the buckets
    // really ran out and filled up again.
    EXPECT_GT(statuses[200], 0) << seen;
    EXPECT_GT(statuses[429], 0) << seen;
    EXPECT_GT(answered, clients * 60) << seen;
    EXPECT_EQ(server.stop(), 0) << "the board did not end cleanly";
    EXPECT_EQ(server.log().find("zelvo-board: "), std::string::npos) << server.log();
}

} // namespace
