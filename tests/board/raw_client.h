// A bare TCP client for requests no proper HTTP client would send, and a
// reader of what the server process holds and has spent, from /proc.
#ifndef ZELVO_TESTS_RAW_CLIENT_H
#define ZELVO_TESTS_RAW_CLIENT_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A connection to 127.0.0.1:PORT (or `host`), from the loopback address
// `source` when one is given, so that a test can be many clients.
int connect_to(int port, const std::string &source = "", const std::string &host = "127.0.0.1");

// Sends `bytes`, then as much as `more` gives (called until it returns "" or
// the server stops taking bytes), then reads until the server closes or
// `seconds` pass without a byte. Returns what the server sent.
std::string send_raw(int port, const std::string &bytes,
                     const std::function<std::string()> &more = nullptr, int seconds = 10);

// Reads from `fd` until it is closed or `seconds` pass without a byte.
std::string read_all(int fd, int seconds);

// One answer read back: its status, headers (names in lower case) and body.
struct RawAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string &name) const; // "" when absent
};

// The answers in `text`, in order, each framed by its Content-Length; a HEAD
// request's answer has no body (`head_at` lists which answers are those).
std::vector<RawAnswer> parse_answers(const std::string &text,
                                     const std::vector<size_t> &head_at = {});

// Reads one whole answer from `fd` (a connection kept open); status 0 when
// the connection ends or `seconds` pass first.
RawAnswer read_answer(int fd, int seconds);

// What a process holds and has spent.
struct Usage {
    int64_t rss_kib = 0;  // resident now
    int64_t peak_kib = 0; // resident at most since the peak was last reset
    int64_t cpu_ms = 0;   // user and system time
};
Usage usage_of(pid_t pid);
// Sets the process's resident peak back to what it holds now.
void reset_peak(pid_t pid);

#endif
