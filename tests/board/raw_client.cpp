// Raw sockets and /proc, for the front's tests.
#include "tests/board/raw_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Returns a connected descriptor that the caller must close, or -1 with nothing left open. A colon
// in `host` selects IPv6, since no IPv4 address has one. `source` is filled in as an IPv4 address,
// so it belongs with an IPv4 host.
int connect_to(int port, const std::string &source, const std::string &host) {
    bool six = host.find(':') != std::string::npos;
    int fd = socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Binding has to come before connect(), which would otherwise choose the local address itself.
    // The port stays 0, so the kernel picks a free one.
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    int ok = -1;
    if (six) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, host.c_str(), &to.sin6_addr);
        ok = connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &to.sin_addr);
        ok = connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    if (ok != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The wait starts afresh for each piece, so a server that keeps trickling bytes can hold this far
// longer than `seconds`. A close, a timeout and an error all return what came so far, and `fd`
// stays open.
std::string read_all(int fd, int seconds) {
    std::string out;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) <= 0) {
            break;
        }
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

namespace {

// Sends all of `bytes`; false once the server no longer takes them.
bool send_all(int fd, const std::string &bytes) {
    for (size_t at = 0; at < bytes.size();) {
        pollfd p{fd, POLLOUT, 0};
        // POLLERR and POLLHUP are reported without being asked for, so a connection the server has
        // dropped ends the loop here.
        if (poll(&p, 1, 10000) <= 0 || (p.revents & (POLLERR | POLLHUP))) {
            return false;
        }
        // MSG_NOSIGNAL keeps a closed connection from killing the test with SIGPIPE. MSG_DONTWAIT
        // takes what fits now, so the 10 second wait in poll() stays the only one.
        ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) {
            return false;
        }
        // After EAGAIN n is -1: nothing is added and the loop polls again.
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return true;
}

} // namespace

// A failed connection also gives "". The answer is read even when sending broke off, so a refusal
// sent before the server stopped taking bytes can still be seen.
std::string send_raw(int port, const std::string &bytes, const std::function<std::string()> &more,
                     int seconds) {
    int fd = connect_to(port);
    if (fd < 0) {
        return "";
    }
    if (send_all(fd, bytes) && more) {
        for (std::string piece = more(); !piece.empty() && send_all(fd, piece); piece = more()) {
        }
    }
    std::string out = read_all(fd, seconds);
    close(fd);
    return out;
}

// Compares exactly, so `name` must be in lower case, as parse_answers() stores it; of repeated
// headers the first wins.
std::string RawAnswer::header(const std::string &name) const {
    for (const auto &pair : headers) {
        if (pair.first == name) {
            return pair.second;
        }
    }
    return "";
}

// Stops at the first piece without a complete head or not starting with "HTTP/", and drops the
// rest. An answer whose body is cut short is still returned, with the part that came.
std::vector<RawAnswer> parse_answers(const std::string &text, const std::vector<size_t> &head_at) {
    std::vector<RawAnswer> answers;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n\r\n", at);
        if (end == std::string::npos || text.compare(at, 5, "HTTP/") != 0) {
            break;
        }
        RawAnswer answer;
        std::istringstream head(text.substr(at, end - at));
        std::string line;
        std::getline(head, line);
        answer.status = atoi(line.c_str() + line.find(' ') + 1);
        while (std::getline(head, line)) {
            // The head was cut before its final "\r\n", so its last line has no '\r' to strip.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char &c : name) {
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            }
            size_t value = line.find_first_not_of(' ', colon + 1);
            answer.headers.emplace_back(name, value == std::string::npos ? "" : line.substr(value));
        }
        at = end + 4;
        bool head_only = false;
        for (size_t h : head_at) {
            // The answer being read is not in `answers` yet, so the size is its own index, counted
            // from 0.
            head_only = head_only || h == answers.size();
        }
        // Answers to HEAD and 304s may state a Content-Length for a body that is not sent;
        // skipping that many bytes would swallow the next answer.
        if (!head_only && answer.status != 304) {
            size_t length = static_cast<size_t>(atoll(answer.header("content-length").c_str()));
            answer.body = text.substr(at, length);
            at += length;
        }
        answers.push_back(answer);
    }
    return answers;
}

// Parses all it has again after each piece. Bytes past the first answer are read and lost, so use
// it for one request at a time.
RawAnswer read_answer(int fd, int seconds) {
    std::string got;
    char buffer[4096];
    for (;;) {
        std::vector<RawAnswer> answers = parse_answers(got);
        size_t head = got.find("\r\n\r\n");
        // parse_answers() yields an answer once its head is complete, so the body's length is
        // checked here: with the head ending at 60 and a Content-Length of 100, 164 bytes are
        // needed.
        if (!answers.empty() &&
            got.size() >=
                head + 4 +
                    static_cast<size_t>(atoll(answers[0].header("content-length").c_str()))) {
            return answers[0];
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) <= 0) {
            return RawAnswer();
        }
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return RawAnswer();
        }
        got.append(buffer, static_cast<size_t>(n));
    }
}

// Figures that cannot be read stay 0, as when the process is gone.
Usage usage_of(pid_t pid) {
    Usage usage;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            usage.rss_kib = atoll(line.c_str() + 6);
        } else if (line.rfind("VmHWM:", 0) == 0) {
            usage.peak_kib = atoll(line.c_str() + 6);
        }
    }
    // utime and stime are the 14th and 15th fields, after the name in
    // parentheses (which may hold blanks).
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name may hold a ')' too, so the last one is the end of it.
    size_t close_paren = text.rfind(')');
    if (close_paren != std::string::npos) {
        // Skipping ") " lands on the third field, which is why the count starts at 3.
        std::istringstream fields(text.substr(close_paren + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = atoll(field.c_str());
            } else if (i == 15) {
                stime = atoll(field.c_str());
            }
        }
        // Clock ticks to milliseconds, multiplied first to keep the fraction: 7 ticks at 100 a
        // second are 70 ms.
        usage.cpu_ms = (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
    }
    return usage;
}

void reset_peak(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    // Writing 5 here makes the kernel reset VmHWM, the figure usage_of() reads as the peak.
    clear << "5";
}
