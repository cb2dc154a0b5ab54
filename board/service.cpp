// The board's routes and the rules a submission must pass. The order of the
// checks is the order of their cost: size (the server refused larger bodies
// before reading them), then form, then the seed, and only then the replay in
// a confined child process. A refused request stores nothing.
#include "board/service.h"

#include "board/checks.h"
#include "board/pages.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

namespace {

using json = nlohmann::json;

BoardReply json_reply(int status, const json &body) {
    BoardReply reply;
    reply.status = status;
    reply.body = body.dump() + "\n";
    return reply;
}

BoardReply html_reply(std::string body) {
    BoardReply reply;
    reply.content_type = "text/html; charset=utf-8";
    reply.body = std::move(body);
    return reply;
}

// A whole number in the path or the query; nullopt for anything else.
std::optional<int64_t> whole_number(const std::string &text, int64_t max) {
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > max) {
        return std::nullopt;
    }
    return value;
}

// The number N of "PREFIX N" or "PREFIX N SUFFIX", if `path` is that.
std::optional<int64_t> id_in(const std::string &path, const std::string &prefix,
                             const std::string &suffix) {
    if (path.size() <= prefix.size() + suffix.size() ||
        path.compare(0, prefix.size(), prefix) != 0 ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    return whole_number(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()),
                        INT64_MAX / 10);
}

uint32_t random_seed() {
    static thread_local std::random_device device;
    return static_cast<uint32_t>(device());
}

std::string seconds_text(int64_t ms) {
    return std::to_string((ms + 999) / 1000);
}

} // namespace

BoardReply error_reply(int status, const std::string &sentence) {
    return json_reply(status, json{{"error", sentence}});
}

BoardReply BoardService::handle(const BoardRequest &request) {
    try {
        return route(request);
    } catch (const std::exception &e) {
        // The database's own message stays in the server's log; the client
        // learns only that the fault was ours.
        fprintf(stderr, "zelvo-board: %s\n", e.what());
        return error_reply(500, "The board could not answer because of a fault of its own.");
    }
}

BoardReply BoardService::route(const BoardRequest &request) {
    const std::string &path = request.path;
    bool get = request.method == "GET" || request.method == "HEAD";
    if (path == "/api/seed") {
        return get ? issue_seed(request) : error_reply(405, "Ask for a seed with GET.");
    }
    if (path == "/api/games") {
        if (request.method == "POST") {
            return submit(request);
        }
        return get ? list(request) : error_reply(405, "Send a game with POST.");
    }
    if (!get) {
        return error_reply(405, "This address answers only GET.");
    }
    if (path == "/") {
        return board_page();
    }
    if (path == BOARD_STYLE_PATH) {
        BoardReply reply;
        reply.content_type = "text/css; charset=utf-8";
        reply.body = BOARD_STYLE;
        return reply;
    }
    if (path == "/favicon.ico") {
        // Browsers ask for it on every page; the board has no icon of its own.
        BoardReply reply;
        reply.status = 204;
        reply.content_type = "image/x-icon";
        return reply;
    }
    if (auto id = id_in(path, "/games/", "")) {
        return entry_page(*id);
    }
    if (auto id = id_in(path, "/api/games/", "/recording")) {
        return recording(*id);
    }
    return error_reply(404, "There is nothing at this address.");
}

std::optional<BoardReply> BoardService::limited(const char *kind, const Rate &rate,
                                                const std::string &address, const char *what) {
    if (rate.burst <= 0) {
        return std::nullopt;
    }
    int64_t wait = storage_.take_token(std::string(kind) + " " + address, config_.now_ms(),
                                       rate.burst, rate.refill_ms);
    if (wait == 0) {
        return std::nullopt;
    }
    BoardReply reply =
        error_reply(429, std::string(what) + "; try again in " + seconds_text(wait) + " seconds.");
    reply.headers.emplace_back("Retry-After", seconds_text(wait));
    return reply;
}

void BoardService::charge(const std::string &address, int64_t cpu_ms) {
    // The first second was taken when it started; a bucket holds no debt,
    // so charging stops once it is empty.
    for (int64_t second = 1; second <= cpu_ms / 1000 && second <= config_.verifying.burst;
         ++second) {
        if (storage_.take_token("verifying " + address, config_.now_ms(), config_.verifying.burst,
                                config_.verifying.refill_ms) != 0) {
            break;
        }
    }
}

BoardReply BoardService::refuse_replayed(uint32_t seed, const std::string &sentence) {
    storage_.use_seed(seed);
    return error_reply(422, sentence);
}

BoardReply BoardService::issue_seed(const BoardRequest &request) {
    if (auto refused = limited("seed", config_.seeds, request.address)) {
        return *refused;
    }
    int64_t now = config_.now_ms();
    // A clash with a known seed is rare; a few draws settle it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint32_t seed = random_seed();
        if (storage_.issue_seed(seed, now)) {
            BoardReply reply = json_reply(
                200, json{{"seed", seed}, {"expires", format_date(now + SEED_LIFETIME_MS)}});
            // Every request must get a seed of its own, never one a cache kept.
            reply.headers.emplace_back("Cache-Control", "no-store");
            return reply;
        }
    }
    return error_reply(503, "The board could not find a fresh seed; try again.");
}

BoardReply BoardService::submit(const BoardRequest &request) {
    if (auto refused = limited("submission", config_.submissions, request.address)) {
        return *refused;
    }
    if (request.body.size() > MAX_BODY_BYTES) {
        return error_reply(413, "The body is larger than 256 KiB.");
    }
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || body.size() != 2 || !body.contains("name") ||
        !body["name"].is_string() || !body.contains("recording") ||
        !body["recording"].is_string()) {
        return error_reply(400, "The body must be a JSON object with a name and a recording, "
                                "both strings, and nothing else.");
    }
    std::string name = body["name"].get<std::string>();
    std::string text = body["recording"].get<std::string>();
    if (!valid_name(name)) {
        return error_reply(400, "The name must be 1 to 24 printable characters, without a "
                                "blank at either end.");
    }
    std::string why;
    std::optional<RecordingFacts> facts = read_recording_facts(text, why);
    if (!facts) {
        return error_reply(400, "The recording is not a Zelvo recording: " + why + ".");
    }

    int64_t now = config_.now_ms();
    SeedInfo seed = storage_.seed(facts->seed, now);
    switch (seed.state) {
    case SeedState::unknown:
        return error_reply(422, "The recording's seed was not issued by this board.");
    case SeedState::used:
        return error_reply(409, "The recording's seed has already been used for a game on "
                                "this board.");
    case SeedState::expired:
        return error_reply(422, "The recording's seed has expired: a seed must be played and "
                                "sent within a day.");
    case SeedState::fresh:
        break;
    }
    if (facts->last_tick < facts->first_tick) {
        return error_reply(422, "The recording's clock runs backwards.");
    }
    int64_t span = static_cast<int64_t>(facts->last_tick) - facts->first_tick;
    if (span > now - seed.issued_ms) {
        return error_reply(422, "The recording's clock ran " + seconds_text(span) +
                                    " seconds, longer than the time since its seed was issued.");
    }

    // Verification time is the dearest thing a stranger can ask for: each
    // address has a budget of it, and each recording a bound on it that
    // follows from what the recording holds.
    if (auto refused = limited("verifying", config_.verifying, request.address,
                               "This address has used up its time for verifying games")) {
        return *refused;
    }
    VerifierLimits limits = config_.limits;
    int64_t cpu_ms =
        verify_cpu_bound_ms(facts->clock_reads + 1, facts->events, config_.verify_allowance_ms);
    limits.cpu_seconds = static_cast<int>((cpu_ms + 999) / 1000);
    // Real time may run slower than processor time on a busy machine, never
    // without bound.
    limits.wall_ms = 10000 + 3 * cpu_ms;
    std::optional<VerifierRun> run = pool_.run(config_.game, config_.work_dir, text, limits);
    if (!run) {
        BoardReply reply = error_reply(503, "Every verifier is busy and the queue is full; "
                                            "try again shortly.");
        reply.headers.emplace_back("Retry-After", "5");
        return reply;
    }
    charge(request.address, run->cpu_ms);
    // A verifier that cannot run, or ends without a verdict, is the board's
    // fault, whatever the recording holds: said in the log with the first
    // thing the verifier said, and the game may be sent again.
    std::optional<Verdict> verdict;
    if (run->kind == VerifierRun::answered) {
        verdict = read_verdict(run->output);
    }
    if (run->kind == VerifierRun::failed || (run->kind == VerifierRun::answered && !verdict)) {
        fprintf(stderr, "zelvo-board: the verifier could not run (%s): %s\n",
                run->kind == VerifierRun::failed
                    ? "not started"
                    : ("exit status " + std::to_string(run->exit_status)).c_str(),
                run->complaint.empty() ? "it said nothing" : run->complaint.c_str());
        return error_reply(500, "The board could not verify the game because of a fault of its "
                                "own.");
    }
    if (run->kind == VerifierRun::crashed) {
        return refuse_replayed(facts->seed, "The recording made the verifier crash.");
    }
    if (run->kind == VerifierRun::timed_out) {
        return refuse_replayed(facts->seed, "The verifier took too long on the recording.");
    }
    if (verdict->verdict == "bad") {
        return refuse_replayed(
            facts->seed,
            "The verifier could not read the recording" +
                (verdict->reason.empty() ? std::string(".") : ": " + verdict->reason + "."));
    }
    if (verdict->verdict == "diverged") {
        return refuse_replayed(facts->seed, "The recording does not replay: the game went "
                                            "another way than it says.");
    }
    if (verdict->games.size() != 1) {
        return refuse_replayed(facts->seed, "The recording holds " +
                                                std::to_string(verdict->games.size()) +
                                                " games; the board takes exactly one.");
    }
    const VerifiedGame &game = verdict->games[0];
    if (game.ended != "full") {
        return refuse_replayed(facts->seed, "The game did not end with the board full (it "
                                            "ended \"" +
                                                game.ended + "\").");
    }
    int64_t needed = (verdict->frames > 0 ? verdict->frames - 1 : 0) * config_.min_frame_ms;
    if (span < needed) {
        return refuse_replayed(facts->seed, "The recording's clock ran " + std::to_string(span) +
                                                " ms, less than its " +
                                                std::to_string(verdict->frames) + " frames take.");
    }

    BoardEntry entry;
    entry.name = name;
    entry.score = game.score;
    entry.tabs = game.tabs;
    entry.created_ms = config_.now_ms();
    std::optional<int64_t> id = storage_.store(entry, facts->seed, text);
    if (!id) {
        return error_reply(409, "The recording's seed was used or expired while it was verified.");
    }
    return json_reply(201, json{{"id", *id},
                                {"score", entry.score},
                                {"tabs", entry.tabs},
                                {"rank", storage_.rank(*id)}});
}

BoardReply BoardService::list(const BoardRequest &request) {
    int64_t offset = 0, limit = 100;
    auto offset_param = request.params.find("offset");
    if (offset_param != request.params.end()) {
        std::optional<int64_t> value = whole_number(offset_param->second, 1000000000);
        if (!value) {
            return error_reply(400, "The offset must be a whole number up to 1000000000.");
        }
        offset = *value;
    }
    auto limit_param = request.params.find("limit");
    if (limit_param != request.params.end()) {
        std::optional<int64_t> value = whole_number(limit_param->second, 100);
        if (!value || *value == 0) {
            return error_reply(400, "The limit must be a whole number from 1 to 100.");
        }
        limit = *value;
    }
    json entries = json::array();
    int64_t rank = offset + 1;
    for (const BoardEntry &entry : storage_.best(offset, limit)) {
        entries.push_back({{"rank", rank++},
                           {"id", entry.id},
                           {"name", entry.name},
                           {"score", entry.score},
                           {"tabs", entry.tabs},
                           {"date", format_date(entry.created_ms)}});
    }
    return json_reply(200,
                      json{{"total", storage_.count()}, {"offset", offset}, {"entries", entries}});
}

BoardReply BoardService::board_page() {
    return html_reply(board_html(storage_.best(0, 100), 1, storage_.count()));
}

BoardReply BoardService::entry_page(int64_t id) {
    std::optional<BoardEntry> entry = storage_.entry(id);
    if (!entry) {
        return error_reply(404, "There is no game with this number.");
    }
    return html_reply(entry_html(*entry, storage_.rank(id)));
}

BoardReply BoardService::recording(int64_t id) {
    std::optional<std::string> text = storage_.recording(id);
    if (!text) {
        return error_reply(404, "There is no game with this number.");
    }
    BoardReply reply;
    reply.content_type = "text/plain; charset=us-ascii";
    reply.body = std::move(*text);
    return reply;
}
