// Every request goes to BoardService::handle; this file only translates
// between it and HTTP, and logs one line per request.
#include "board/server.h"

#include "board/checks.h"
#include "board/page_policy.h"

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// When the request being handled on this thread began; the logger runs on
// the same thread once the answer is written.
thread_local std::chrono::steady_clock::time_point request_start;

// A path in the log: bytes outside printable ASCII, and the blank, as %XX, so
// a stranger's path cannot forge a log line.
std::string log_safe(const std::string &text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c > 0x20 && c < 0x7F && c != '%') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    if (text.size() > limit) {
        out += "...";
    }
    return out;
}

BoardRequest to_board(const httplib::Request &req) {
    BoardRequest request;
    request.method = req.method;
    request.path = req.path;
    request.params.insert(req.params.begin(), req.params.end());
    request.headers.insert(req.headers.begin(), req.headers.end());
    request.body = req.body;
    request.address = req.remote_addr;
    return request;
}

void send(const BoardReply &reply, httplib::Response &res) {
    res.status = reply.status;
    for (const auto &header : reply.headers) {
        res.set_header(header.first.c_str(), header.second);
    }
    res.set_content(reply.body, reply.content_type.c_str());
}

} // namespace

int serve(const ServerOptions &options, BoardService &service) {
    // SIGTERM and SIGINT are taken by one thread below; every other thread,
    // including the server's workers started later, has them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    // Enough workers for every verifier, every waiting submission, and the
    // pages besides; more submissions than that meet a full queue.
    size_t workers = static_cast<size_t>(options.verifiers + options.queue + 4);
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server.set_payload_max_length(MAX_BODY_BYTES);
    // Each connection holds a worker while it is open, so a client that goes
    // quiet is let go soon: 5 s without a byte, 2 s idle between requests.
    server.set_read_timeout(5, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    server.set_default_headers({
        {"Content-Security-Policy", BOARD_POLICY},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    });
    if (!options.page_dir.empty()) {
        if (!server.set_mount_point("/play", options.page_dir)) {
            fprintf(stderr, "zelvo-board: cannot serve the page from %s\n",
                    options.page_dir.c_str());
            return 1;
        }
        std::ifstream index(options.page_dir + "/index.html", std::ios::binary);
        std::ostringstream html;
        html << index.rdbuf();
        std::string policy = page_policy(html.str());
        server.set_file_request_handler([policy](const httplib::Request &, httplib::Response &res) {
            res.headers.erase("Content-Security-Policy");
            res.set_header("Content-Security-Policy", policy);
        });
    }
    server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        request_start = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [&service](const httplib::Request &req, httplib::Response &res) {
        send(service.handle(to_board(req)), res);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    // What the library refuses by itself (a body over the limit, a request it
    // cannot parse) gets a JSON sentence like every other refusal.
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty()) {
            return; // the board's own refusal, already in words
        }
        std::string sentence = res.status == 413   ? "The body is larger than 256 KiB."
                               : res.status == 404 ? "There is nothing at this address."
                                                   : "The request could not be read.";
        send(error_reply(res.status, sentence), res);
    });
    server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - request_start)
                      .count();
        fprintf(stderr, "%s %s %d %zu %lldms %s\n", log_safe(req.method, 16).c_str(),
                log_safe(req.path, 200).c_str(), res.status, res.body.size(),
                static_cast<long long>(ms), log_safe(req.remote_addr, 64).c_str());
    });

    // The library listens with a backlog of 5, which drops connections when
    // dozens of clients arrive at once; the socket is listened on again with
    // room for them, once bound.
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.host);
    } else if (!server.bind_to_port(options.host, port)) {
        port = -1;
    }
    if (port < 0 || listening < 0 || listen(listening, 1024) != 0) {
        fprintf(stderr, "zelvo-board: cannot listen on %s:%d\n", options.host.c_str(),
                options.port);
        return 1;
    }

    std::thread stopper([&server, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        if (sig != 0) {
            server.stop();
        }
    });
    printf("listening on http://%s:%d/\n", options.host.c_str(), port);
    fflush(stdout);
    bool served = server.listen_after_bind();
    // listen_after_bind returns once stop() closed the socket and the workers
    // finished what they had; should it end for another reason, the stopper
    // is woken the same way a signal would.
    if (!served || server.is_running()) {
        pthread_kill(stopper.native_handle(), SIGTERM);
    }
    if (stopper.joinable()) {
        stopper.join();
    }
    return served ? 0 : 1;
}
