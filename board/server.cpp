// Every request goes to BoardService::handle, or to the page's files; this
// file only translates between them and HTTP, keeps every connection inside
// its limits, and logs one line per request.
//
// libmicrohttpd reads and writes all connections from a few threads on
// epoll, so an idle or slow connection costs a little memory and no thread.
// The work of a request (a page from the database, a verification that may
// take seconds) runs on a pool of workers while its connection is suspended,
// so no slow request holds up another connection.
#include "board/server.h"

#include "board/checks.h"
#include "board/page_files.h"
#include "board/page_policy.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// %XX decoded (a NUL too: the caller sees it); in a query, '+' is a blank.
// A '%' without two hex digits stays as it is.
std::string decoded(const std::string &text, bool query) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (text[i] == '%' && high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += query && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::string lower(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A fixed set of threads taking jobs in turn. The queue needs no bound of
// its own: each connection has at most one request in it, and connections
// are bounded.
class Workers {
public:
    explicit Workers(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            threads_.emplace_back([this] { run(); });
        }
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread &thread : threads_) {
            thread.join();
        }
    }
    void add(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_; // guards jobs_ and stopping_
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One TCP connection (libmicrohttpd's socket context).
struct Connection {
    int fd = -1;
    std::string peer;                 // the peer's address
    std::string key;                  // what the per-client limit counts it under ("" if not)
    std::atomic<int64_t> deadline{0}; // steady ms by which the current step must end; 0: none
};

// One request on a connection (libmicrohttpd's per-request context), made
// as soon as its request line is read.
struct Exchange {
    std::string raw_uri;
    int64_t start_ms = steady_ms();
    bool headers_read = false;
    bool handed_over = false; // to a worker
    bool too_large = false;   // its body went past the limit
    size_t reserved = 0;      // bytes counted in the bodies held
    BoardRequest request;
    std::string client;                      // the client's own address, for the log
    struct MHD_Response *response = nullptr; // the answer, once made
    int status = 0;
    uint64_t bytes = 0; // the answer's body
};

class Front {
public:
    Front(const ServerOptions &options, BoardService &service)
        : options_(options), service_(service), page_(options.page_dir),
          workers_(static_cast<size_t>(options.verifiers + options.queue + 4)) {}

    bool open_page();
    int run(int listen_fd, int connection_limit, const std::string &url);

    // libmicrohttpd's callbacks.
    static MHD_Result on_accept(void *cls, const struct sockaddr *addr, socklen_t addrlen);
    static void *on_request_line(void *cls, const char *uri, struct MHD_Connection *c);
    static MHD_Result on_request(void *cls, struct MHD_Connection *c, const char *url,
                                 const char *method, const char *version, const char *upload,
                                 size_t *upload_size, void **context);
    static void on_completed(void *cls, struct MHD_Connection *c, void **context,
                             enum MHD_RequestTerminationCode why);
    static void on_connection(void *cls, struct MHD_Connection *c, void **socket_context,
                              enum MHD_ConnectionNotificationCode code);

private:
    MHD_Result headers_arrived(struct MHD_Connection *c, Exchange &ex, const char *method);
    MHD_Result body_arrived(struct MHD_Connection *c, Exchange &ex, const char *data, size_t size);
    MHD_Result refuse(struct MHD_Connection *c, Exchange &ex, int status, const char *sentence);
    MHD_Result refuse_midway(struct MHD_Connection *c, Exchange &ex, int status,
                             const char *sentence);
    MHD_Result answer(struct MHD_Connection *c, Exchange &ex, struct MHD_Response *response,
                      int status);
    struct MHD_Response *reply_response(const BoardReply &reply, bool page) const;
    struct MHD_Response *page_response(const std::string &path, const BoardRequest &request,
                                       int &status, uint64_t &bytes);
    void work(struct MHD_Connection *c, Exchange &ex);
    void reap();
    bool reserve(Exchange &ex, size_t bytes);

    const ServerOptions &options_;
    BoardService &service_;
    PageFiles page_;
    std::string page_policy_; // the page's own Content-Security-Policy

    std::mutex mutex_;                      // guards what follows, to the workers
    std::condition_variable quiet_;         // signalled when in_flight_ falls to 0
    std::set<Connection *> connections_;    // every open connection, for the reaper
    std::map<std::string, int> per_client_; // open connections by key
    int in_flight_ = 0;                     // requests begun and not yet answered
    size_t bodies_held_ = 0;                // bytes reserved for request bodies

    std::atomic<bool> stopping_{false};
    Workers workers_;
};

bool Front::open_page() {
    if (options_.page_dir.empty()) {
        return true;
    }
    if (!page_.open()) {
        return false;
    }
    std::ifstream index(options_.page_dir + "/index.html", std::ios::binary);
    std::ostringstream html;
    html << index.rdbuf();
    page_policy_ = page_policy(html.str());
    return true;
}

void *Front::on_request_line(void *cls, const char *uri, struct MHD_Connection *c) {
    Front &front = *static_cast<Front *>(cls);
    auto *ex = new Exchange;
    ex->raw_uri = uri;
    std::lock_guard<std::mutex> lock(front.mutex_);
    ++front.in_flight_;
    (void)c;
    return ex;
}

void Front::on_connection(void *cls, struct MHD_Connection *c, void **socket_context,
                          enum MHD_ConnectionNotificationCode code) {
    Front &front = *static_cast<Front *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto *conn = new Connection;
        *socket_context = conn;
        conn->fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
        conn->peer = address_text(
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr);
        conn->deadline = steady_ms() + HEADER_SECONDS * 1000;
        std::lock_guard<std::mutex> lock(front.mutex_);
        front.connections_.insert(conn);
        // A trusted proxy brings many clients over its connections; the
        // limit is for the others.
        if (!in_ranges(conn->peer, front.options_.trusted_proxies)) {
            conn->key = rate_key(conn->peer);
            if (++front.per_client_[conn->key] > MAX_CONNECTIONS_PER_CLIENT) {
                // Closed at once: the library sees the end and forgets it.
                shutdown(conn->fd, SHUT_RDWR);
            }
        }
        return;
    }
    auto *conn = static_cast<Connection *>(*socket_context);
    if (conn == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(front.mutex_);
    front.connections_.erase(conn);
    if (!conn->key.empty() && --front.per_client_[conn->key] == 0) {
        front.per_client_.erase(conn->key);
    }
    delete conn;
    *socket_context = nullptr;
}

Connection *connection_of(struct MHD_Connection *c) {
    const union MHD_ConnectionInfo *info =
        MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connection *>(info->socket_context) : nullptr;
}

void set_deadline(struct MHD_Connection *c, int seconds) {
    if (Connection *conn = connection_of(c)) {
        conn->deadline = seconds > 0 ? steady_ms() + seconds * 1000 : 0;
    }
}

bool Front::reserve(Exchange &ex, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bodies_held_ + bytes > MAX_BODIES_HELD) {
        return false;
    }
    bodies_held_ += bytes;
    ex.reserved += bytes;
    return true;
}

struct MHD_Response *Front::reply_response(const BoardReply &reply, bool page) const {
    struct MHD_Response *response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char *>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return nullptr;
    }
    if (!reply.content_type.empty()) {
        MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
    }
    for (const auto &header : reply.headers) {
        MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
    }
    MHD_add_response_header(response, "Content-Security-Policy",
                            page ? page_policy_.c_str() : BOARD_POLICY);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    if (stopping_) {
        // The board is going away: this connection takes no further request.
        MHD_add_response_header(response, "Connection", "close");
    }
    return response;
}

MHD_Result Front::answer(struct MHD_Connection *c, Exchange &ex, struct MHD_Response *response,
                         int status) {
    if (response == nullptr) {
        return MHD_NO;
    }
    ex.status = status;
    set_deadline(c, SEND_SECONDS);
    MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return queued;
}

// A refusal by the front itself, sent before the body is read on; the
// connection is closed after it.
MHD_Result Front::refuse(struct MHD_Connection *c, Exchange &ex, int status, const char *sentence) {
    BoardReply reply = error_reply(status, sentence);
    reply.headers.emplace_back("Connection", "close");
    ex.bytes = reply.body.size();
    return answer(c, ex, reply_response(reply, false), status);
}

// A refusal in the middle of a body (one sent in chunks, whose length was
// not known before): the library takes no answer until the body has ended,
// so the answer is written to the socket here and the connection ended
// without reading on.
MHD_Result Front::refuse_midway(struct MHD_Connection *c, Exchange &ex, int status,
                                const char *sentence) {
    Connection *conn = connection_of(c);
    BoardReply reply = error_reply(status, sentence);
    std::string text = "HTTP/1.1 " + std::to_string(status) +
                       (status == 413 ? " Content Too Large" : " Service Unavailable") +
                       "\r\nConnection: close\r\nContent-Type: " + reply.content_type +
                       "\r\nContent-Security-Policy: " + BOARD_POLICY +
                       "\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer"
                       "\r\nContent-Length: " +
                       std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    if (conn != nullptr &&
        send(conn->fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
        ex.status = status;
        ex.bytes = reply.body.size();
        // No more is read: the client's further bytes are refused with it.
        shutdown(conn->fd, SHUT_RDWR);
    }
    return MHD_NO;
}

// What the request's header says, checked before a byte of its body is read.
MHD_Result Front::headers_arrived(struct MHD_Connection *c, Exchange &ex, const char *method) {
    ex.headers_read = true;
    BoardRequest &request = ex.request;
    request.method = method;
    size_t question = ex.raw_uri.find('?');
    request.path = decoded(ex.raw_uri.substr(0, question), false);
    if (question != std::string::npos) {
        std::string query = ex.raw_uri.substr(question + 1);
        for (size_t start = 0; start < query.size();) {
            size_t end = query.find('&', start);
            end = end == std::string::npos ? query.size() : end;
            std::string pair = query.substr(start, end - start);
            size_t equals = pair.find('=');
            if (!pair.empty()) {
                request.params.emplace(
                    decoded(pair.substr(0, equals), true),
                    equals == std::string::npos ? "" : decoded(pair.substr(equals + 1), true));
            }
            start = end + 1;
        }
    }
    MHD_get_connection_values(
        c, MHD_HEADER_KIND,
        [](void *cls, enum MHD_ValueKind, const char *key, const char *value) {
            static_cast<BoardRequest *>(cls)->headers.emplace(lower(key), value ? value : "");
            return MHD_YES;
        },
        &request);
    auto count = [&request](const char *name) { return request.headers.count(name); };
    auto value = [&request](const char *name) {
        auto it = request.headers.find(name);
        return it == request.headers.end() ? std::string() : lower(it->second);
    };
    std::string forwarded;
    auto range = request.headers.equal_range("x-forwarded-for");
    for (auto it = range.first; it != range.second; ++it) {
        forwarded += (forwarded.empty() ? "" : ",") + it->second;
    }
    Connection *conn = connection_of(c);
    std::string peer = conn ? conn->peer : "";
    ex.client = client_address(peer, forwarded, options_.trusted_proxies);
    request.address = rate_key(ex.client);

    // A body's length must be said once and one way: a proxy in front that
    // reads it otherwise than the board would let a second request through
    // inside the first.
    const char *refusal = nullptr;
    int status = 400;
    if (request.headers.size() > static_cast<size_t>(MAX_HEADER_LINES)) {
        status = 431;
        refusal = "The request has more than 64 header lines.";
    } else if (count("content-length") > 1 ||
               (count("content-length") > 0 && count("transfer-encoding") > 0)) {
        refusal = "The request gives its body's length more than once.";
    } else if (count("transfer-encoding") > 1 ||
               (count("transfer-encoding") == 1 && value("transfer-encoding") != "chunked")) {
        refusal = "The only transfer coding the board reads is chunked.";
    } else if (count("content-encoding") > 0 && value("content-encoding") != "identity") {
        status = 415;
        refusal = "The board reads no compressed body: send it as it is.";
    } else if (count("content-length") == 1) {
        const std::string length = value("content-length");
        if (length.empty() || length.size() > 19 ||
            length.find_first_not_of("0123456789") != std::string::npos) {
            refusal = "The request's Content-Length is not a number.";
        } else if (std::stoull(length) > MAX_BODY_BYTES) {
            status = 413;
            refusal = "The body is larger than 256 KiB.";
        } else if (!reserve(ex, std::stoull(length))) {
            status = 503;
            refusal = "The board is holding all the bodies it can; try again shortly.";
        }
    }
    if (refusal != nullptr) {
        return refuse(c, ex, status, refusal);
    }
    set_deadline(c, BODY_SECONDS);
    return MHD_YES;
}

// A piece of the body; one past the limit ends the request, since a body
// of unknown length that runs on would be read for nothing.
MHD_Result Front::body_arrived(struct MHD_Connection *c, Exchange &ex, const char *data,
                               size_t size) {
    std::string &body = ex.request.body;
    if (ex.too_large || body.size() + size > MAX_BODY_BYTES) {
        ex.too_large = true;
        return refuse_midway(c, ex, 413, "The body is larger than 256 KiB.");
    }
    if (body.size() + size > ex.reserved && !reserve(ex, body.size() + size - ex.reserved)) {
        return refuse_midway(c, ex, 503,
                             "The board is holding all the bodies it can; try again shortly.");
    }
    body.append(data, size);
    return MHD_YES;
}

struct MHD_Response *Front::page_response(const std::string &path, const BoardRequest &request,
                                          int &status, uint64_t &bytes) {
    auto header = [&request](const char *name) {
        auto it = request.headers.find(name);
        return it == request.headers.end() ? std::string() : it->second;
    };
    PageFile file = page_.find(path, header("accept-encoding"), header("if-none-match"));
    if (file.status == 404) {
        status = 404;
        BoardReply reply = error_reply(404, "There is nothing at this address.");
        bytes = reply.body.size();
        return reply_response(reply, false);
    }
    BoardReply headers;
    headers.content_type.clear();
    headers.headers = file.headers;
    struct MHD_Response *response = nullptr;
    if (file.status == 304) {
        response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    } else {
        response = MHD_create_response_from_fd64(static_cast<uint64_t>(file.size), file.fd);
        if (response == nullptr) {
            close(file.fd);
        }
        bytes = static_cast<uint64_t>(file.size);
    }
    if (response == nullptr) {
        return nullptr;
    }
    for (const auto &pair : file.headers) {
        MHD_add_response_header(response, pair.first.c_str(), pair.second.c_str());
    }
    MHD_add_response_header(response, "Content-Security-Policy", page_policy_.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    if (stopping_) {
        MHD_add_response_header(response, "Connection", "close");
    }
    status = file.status;
    return response;
}

// Runs on a worker while the connection is suspended; resumes it with the
// answer made.
void Front::work(struct MHD_Connection *c, Exchange &ex) {
    const BoardRequest &request = ex.request;
    const std::string &path = request.path;
    bool page = !options_.page_dir.empty() && (path == "/play" || path.rfind("/play/", 0) == 0);
    if (page && (request.method == "GET" || request.method == "HEAD")) {
        if (path == "/play") {
            // The page loads its files relative to its own address, which
            // must end in a slash.
            size_t question = ex.raw_uri.find('?');
            BoardReply moved;
            moved.status = 301;
            moved.content_type.clear();
            moved.headers.emplace_back(
                "Location",
                "/play/" + (question == std::string::npos ? "" : ex.raw_uri.substr(question)));
            ex.status = 301;
            ex.response = reply_response(moved, false);
        } else {
            ex.response = page_response(path.substr(6), request, ex.status, ex.bytes);
        }
    } else {
        BoardReply reply = service_.handle(request);
        ex.status = reply.status;
        ex.bytes = reply.body.size();
        ex.response = reply_response(reply, false);
    }
    MHD_resume_connection(c);
}

MHD_Result Front::on_request(void *cls, struct MHD_Connection *c, const char *, const char *method,
                             const char *, const char *upload, size_t *upload_size,
                             void **context) {
    Front &front = *static_cast<Front *>(cls);
    auto *ex = static_cast<Exchange *>(*context);
    if (ex == nullptr) {
        return MHD_NO;
    }
    if (!ex->headers_read) {
        return front.headers_arrived(c, *ex, method);
    }
    if (*upload_size > 0) {
        size_t size = *upload_size;
        *upload_size = 0;
        return front.body_arrived(c, *ex, upload, size);
    }
    if (ex->handed_over) {
        // Resumed: the worker's answer is ready.
        int status = ex->status;
        struct MHD_Response *response = ex->response;
        ex->response = nullptr;
        return front.answer(c, *ex, response, status);
    }
    ex->handed_over = true;
    set_deadline(c, 0);
    MHD_suspend_connection(c);
    front.workers_.add([&front, c, ex] { front.work(c, *ex); });
    return MHD_YES;
}

void Front::on_completed(void *cls, struct MHD_Connection *c, void **context,
                         enum MHD_RequestTerminationCode why) {
    Front &front = *static_cast<Front *>(cls);
    auto *ex = static_cast<Exchange *>(*context);
    if (ex == nullptr) {
        return;
    }
    *context = nullptr;
    int64_t ms = steady_ms() - ex->start_ms;
    // A request the board never answered (the client left, a limit closed
    // it, or the library refused what it could not read) is logged with
    // status 0.
    int status = ex->status;
    (void)why;
    std::string method = ex->request.method.empty() ? "-" : ex->request.method;
    std::string path = ex->headers_read ? ex->request.path : ex->raw_uri;
    Connection *conn = connection_of(c);
    std::string client = !ex->client.empty() ? ex->client : conn ? conn->peer : "";
    fprintf(stderr, "%s %s %d %llu %lldms %s\n", log_safe(method, 16).c_str(),
            log_safe(path, 200).c_str(), status, static_cast<unsigned long long>(ex->bytes),
            static_cast<long long>(ms), log_safe(client, 64).c_str());
    if (ex->response != nullptr) {
        MHD_destroy_response(ex->response);
    }
    if (conn != nullptr) {
        conn->deadline = steady_ms() + HEADER_SECONDS * 1000;
    }
    std::lock_guard<std::mutex> lock(front.mutex_);
    front.bodies_held_ -= ex->reserved;
    if (--front.in_flight_ == 0) {
        front.quiet_.notify_all();
    }
    delete ex;
}

// Closes the connections that ran past the time their current step may take.
void Front::reap() {
    int64_t now = steady_ms();
    std::lock_guard<std::mutex> lock(mutex_);
    for (Connection *conn : connections_) {
        int64_t deadline = conn->deadline;
        if (deadline != 0 && now > deadline) {
            // The library sees the end on its next turn and closes it; the
            // descriptor stays valid until then, since a connection leaves
            // this set before it is closed.
            shutdown(conn->fd, SHUT_RDWR);
            conn->deadline = 0;
        }
    }
}

// Once the board is stopping, a connection that arrives is closed at once.
MHD_Result Front::on_accept(void *cls, const struct sockaddr *, socklen_t) {
    return static_cast<Front *>(cls)->stopping_ ? MHD_NO : MHD_YES;
}

int Front::run(int listen_fd, int connection_limit, const std::string &url) {
    unsigned cores = std::thread::hardware_concurrency();
    unsigned threads = cores > 1 ? cores : 2;
    struct MHD_Daemon *daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0,
        &Front::on_accept, this, &Front::on_request, this, MHD_OPTION_LISTEN_SOCKET, listen_fd,
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(connection_limit), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        CONNECTION_MEMORY, MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(IDLE_SECONDS),
        MHD_OPTION_URI_LOG_CALLBACK, &Front::on_request_line, this, MHD_OPTION_NOTIFY_COMPLETED,
        &Front::on_completed, this, MHD_OPTION_NOTIFY_CONNECTION, &Front::on_connection, this,
        MHD_OPTION_END);
    if (daemon == nullptr) {
        return 1;
    }
    std::atomic<bool> reaping{true};
    std::thread reaper([this, &reaping] {
        while (reaping) {
            reap();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });

    printf("listening on %s\n", url.c_str());
    fflush(stdout);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    int sig = 0;
    sigwait(&stop_signals, &sig);

    // No new connection; the requests begun are answered (each within its
    // own limits, so this ends), then the rest is closed. The listening
    // socket stays with the library until it stops: taking it out of the
    // workers' epoll sets while they run (MHD_quiesce_daemon) races with
    // their own removal of it in libmicrohttpd 0.9.75, which then aborts.
    stopping_ = true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        quiet_.wait(lock, [this] { return in_flight_ == 0; });
    }
    MHD_stop_daemon(daemon);
    reaping = false;
    reaper.join();
    return 0;
}

// A socket listening on HOST:PORT with room for many arriving clients;
// -1 when it cannot be had. `port` becomes the port taken.
int listen_on(const std::string &host, int &port) {
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    for (struct addrinfo *at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int yes = 1;
        if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
                        bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, 1024) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    struct sockaddr_storage bound {};
    socklen_t size = sizeof bound;
    if (fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &size) == 0) {
        port =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    }
    return fd;
}

// As many connections as the open-file limit leaves room for: each may hold
// a file of the page besides its socket, and the verifiers need theirs.
int connection_limit(int verifiers) {
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    long long room = (static_cast<long long>(files.rlim_cur) - 64 - 8LL * verifiers) / 2;
    return static_cast<int>(std::max(16LL, std::min<long long>(MAX_CONNECTIONS, room)));
}

} // namespace

int serve(const ServerOptions &options, BoardService &service) {
    // SIGTERM and SIGINT are taken by sigwait below; every other thread,
    // including the library's and the workers started later, has them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int port = options.port;
    int fd = listen_on(options.host, port);
    if (fd < 0) {
        fprintf(stderr, "zelvo-board: cannot listen on %s:%d\n", options.host.c_str(),
                options.port);
        return 1;
    }
    Front front(options, service);
    if (!front.open_page()) {
        fprintf(stderr, "zelvo-board: cannot serve the page from %s\n", options.page_dir.c_str());
        close(fd);
        return 1;
    }
    bool six = options.host.find(':') != std::string::npos;
    std::string url = "http://" + (six ? "[" + options.host + "]" : options.host) + ":" +
                      std::to_string(port) + "/";
    int status = front.run(fd, connection_limit(options.verifiers), url);
    if (status != 0) {
        fprintf(stderr, "zelvo-board: cannot listen on %s:%d\n", options.host.c_str(),
                options.port);
        close(fd);
    }
    return status;
}
