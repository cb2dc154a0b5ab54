// Feeds arbitrary requests to the board's request handling: a method, a path
// with its query, headers and a body, as a stranger could send them. Every
// request must end in an answer with a status and, for a refusal, a JSON
// sentence; the name and recording checks and the reading of a verifier's
// answer get the same bytes directly.
#include "board/checks.h"
#include "board/service.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Splits "a=b&c=d" into the query's parameters.
void add_params(const std::string &query, std::multimap<std::string, std::string> &params) {
    for (size_t start = 0; start <= query.size();) {
        size_t end = query.find('&', start);
        end = end == std::string::npos ? query.size() : end;
        std::string pair = query.substr(start, end - start);
        size_t equals = pair.find('=');
        params.emplace(pair.substr(0, equals),
                       equals == std::string::npos ? "" : pair.substr(equals + 1));
        start = end + 1;
    }
}

struct Board {
    std::unique_ptr<BoardStorage> storage = open_sqlite_storage(":memory:");
    VerifierPool pool{1, 0};
    std::unique_ptr<BoardService> service;
    int64_t clock = 1800000000000;

    Board() {
        BoardConfig config;
        config.game = "/nonexistent/verifier";
        config.work_dir = "/nonexistent";
        // No limits: one address sends everything here.
        config.seeds.burst = 0;
        config.submissions.burst = 0;
        config.now_ms = [this] { return clock; };
        // A few seeds of an hour ago, so that well-formed games reach the
        // seed and clock checks; the verifier itself is never found.
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            storage->issue_seed(seed, clock - 3600 * 1000);
        }
        service = std::make_unique<BoardService>(config, *storage, pool);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Board board;
    if (size == 0) {
        return 0;
    }
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    static const char *const methods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS"};
    BoardRequest request;
    request.method = methods[data[0] % 6];
    request.address = "127.0.0.1";
    // Path and query up to the first line feed, then headers up to an empty
    // line, then the body.
    size_t line_end = text.find('\n');
    std::string target = text.substr(0, line_end);
    size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) {
        add_params(target.substr(question + 1), request.params);
    }
    size_t at = line_end == std::string::npos ? text.size() : line_end + 1;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        std::string header = text.substr(at, end - at);
        at = end + 1;
        if (header.empty()) {
            break;
        }
        size_t colon = header.find(':');
        request.headers.emplace(header.substr(0, colon),
                                colon == std::string::npos ? "" : header.substr(colon + 1));
    }
    request.body = at < text.size() ? text.substr(at) : "";

    BoardReply reply = board.service->handle(request);
    if (reply.status < 200 || reply.status > 599 || reply.content_type.empty()) {
        __builtin_trap();
    }
    if (reply.status >= 400) {
        nlohmann::json error = nlohmann::json::parse(reply.body, nullptr, false);
        if (!error.is_object() || !error.contains("error") || !error["error"].is_string() ||
            error["error"].get<std::string>().empty()) {
            __builtin_trap();
        }
    }
    // An accepted game would need a verifier, and there is none.
    if (reply.status == 201) {
        __builtin_trap();
    }

    valid_name(request.body);
    std::string why;
    read_recording_facts(request.body, why);
    read_verdict(request.body);
    return 0;
}
