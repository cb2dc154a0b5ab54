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
#include <variant>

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
        // A HEAD changes nothing, and a seed issued without being read would
        // be one spent for nothing: only GET issues one.
        if (request.method != "GET") {
            BoardReply reply = error_reply(405, "Ask for a seed with GET.");
            reply.headers.emplace_back("Allow", "GET");
            return reply;
        }
        return issue_seed(request);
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
        return board_page(request, DEFAULT_TABS_PER_STEP);
    }
    if (auto steps = id_in(path, "/steps/", "")) {
        if (*steps < MIN_TABS_PER_STEP || *steps > MAX_TABS_PER_STEP) {
            return error_reply(404, "There is no board for this speed setting.");
        }
        return board_page(request, *steps);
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

BoardService::SeedClaim::SeedClaim(BoardService &service, uint32_t seed)
    : service_(service), seed_(seed) {
    std::lock_guard<std::mutex> lock(service_.claims_mutex_);
    held_ = service_.claimed_.insert(seed_).second;
}

BoardService::SeedClaim::~SeedClaim() {
    if (held_) {
        std::lock_guard<std::mutex> lock(service_.claims_mutex_);
        service_.claimed_.erase(seed_);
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
    std::string sent = body["recording"].get<std::string>();
    std::optional<std::string> normal_name = valid_name(name);
    if (!normal_name) {
        return error_reply(400, "The name must be 1 to 24 printable characters, without a "
                                "blank at either end.");
    }
    std::string why;
    // A compact recording comes in base64; the board stores it as it was sent.
    std::optional<std::string> bytes = recording_bytes(sent, why);
    if (!bytes) {
        return error_reply(400, "The recording is not a Zelvo recording: " + why + ".");
    }
    const std::string &text = *bytes;
    std::optional<RecordingFacts> facts = read_recording_facts(text, why);
    if (!facts) {
        return error_reply(400, "The recording is not a Zelvo recording: " + why + ".");
    }

    int64_t now = config_.now_ms();
    SeedInfo seed = storage_.seed(facts->seed, now);
    // Copies of one game sent side by side would each be verified while the
    // first is, and one stranger with one seed could fill every verifier:
    // one submission per seed goes on in this process, the others are
    // refused without a replay. Board processes that share PostgreSQL each
    // hold their own claims; between them the storage's check at store time
    // still lets one entry in per seed.
    std::optional<SeedClaim> claim;
    if (seed.state == SeedState::fresh) {
        claim.emplace(*this, facts->seed);
        if (!claim->held()) {
            return error_reply(409, "The recording's seed is being verified for another "
                                    "submission; this one was not taken.");
        }
        // Its twin may have been stored between the first look and the claim.
        seed = storage_.seed(facts->seed, now);
    }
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
    // A recording refused for its clock or its play uses its seed up, as one
    // refused for its replay does: otherwise the same seed could be tried
    // again and again with small changes.
    if (facts->last_tick < facts->first_tick) {
        return refuse_replayed(facts->seed, "The recording's clock runs backwards.");
    }
    int64_t span = static_cast<int64_t>(facts->last_tick) - facts->first_tick;
    if (span > now - seed.issued_ms) {
        return refuse_replayed(facts->seed, "The recording's clock ran " + seconds_text(span) +
                                                " seconds, longer than the time since its seed "
                                                "was issued.");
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

    if (game.moved_while_paused) {
        return refuse_replayed(facts->seed, "The game moved a piece while it was paused.");
    }

    BoardEntry entry;
    entry.name = *normal_name;
    entry.score = game.score;
    entry.tabs = game.tabs;
    entry.tabs_per_step = game.tabs_per_step;
    entry.created_ms = config_.now_ms();
    std::optional<int64_t> id = storage_.store(entry, facts->seed, sent);
    if (!id) {
        return error_reply(409, "The recording's seed was used or expired while it was verified.");
    }
    return json_reply(201, json{{"id", *id},
                                {"score", entry.score},
                                {"tabs", entry.tabs},
                                {"tabs_per_step", entry.tabs_per_step},
                                {"rank", storage_.rank(*id)}});
}

std::variant<BoardPage, BoardReply> BoardService::page_of(const BoardRequest &request,
                                                          int64_t tabs_per_step) {
    BoardPage page;
    page.tabs_per_step = tabs_per_step;
    int64_t limit = 100;
    auto limit_param = request.params.find("limit");
    if (limit_param != request.params.end()) {
        std::optional<int64_t> value = whole_number(limit_param->second, 100);
        if (!value || *value == 0) {
            return error_reply(400, "The limit must be a whole number from 1 to 100.");
        }
        limit = *value;
    }
    auto offset_param = request.params.find("offset");
    auto after_param = request.params.find("after");
    if (offset_param != request.params.end() && after_param != request.params.end()) {
        return error_reply(400, "Ask for a page either after a game or at an offset, not both.");
    }
    if (after_param != request.params.end()) {
        std::optional<int64_t> id = whole_number(after_param->second, INT64_MAX / 10);
        std::optional<BoardEntry> last = id ? storage_.entry(*id) : std::nullopt;
        if (!last || last->tabs_per_step != tabs_per_step) {
            return error_reply(400, "\"after\" must be the number of a game on this list.");
        }
        page.entries = storage_.after(*last, limit);
        page.first_rank = storage_.rank(last->id) + 1;
    } else {
        int64_t offset = 0;
        if (offset_param != request.params.end()) {
            // Skipping rows walks them, so the offset stays short; deeper
            // pages go on from the last game of the one before (after=ID).
            std::optional<int64_t> value = whole_number(offset_param->second, MAX_OFFSET);
            if (!value) {
                return error_reply(400, "The offset must be a whole number up to " +
                                            std::to_string(MAX_OFFSET) +
                                            "; further on, ask for the games after one.");
            }
            offset = *value;
        }
        page.entries = storage_.best(tabs_per_step, offset, limit);
        page.first_rank = offset + 1;
    }
    page.total = storage_.count(tabs_per_step);
    // A full page may have more after it; the next one starts after its last.
    if (static_cast<int64_t>(page.entries.size()) == limit) {
        page.next_after = page.entries.back().id;
    }
    return page;
}

BoardReply BoardService::list(const BoardRequest &request) {
    int64_t tabs_per_step = DEFAULT_TABS_PER_STEP;
    auto steps_param = request.params.find("steps");
    if (steps_param != request.params.end()) {
        std::optional<int64_t> value = whole_number(steps_param->second, MAX_TABS_PER_STEP);
        if (!value || *value < MIN_TABS_PER_STEP) {
            return error_reply(400, "The steps must be a whole number from " +
                                        std::to_string(MIN_TABS_PER_STEP) + " to " +
                                        std::to_string(MAX_TABS_PER_STEP) + ".");
        }
        tabs_per_step = *value;
    }
    std::variant<BoardPage, BoardReply> found = page_of(request, tabs_per_step);
    if (auto *refused = std::get_if<BoardReply>(&found)) {
        return *refused;
    }
    const BoardPage &page = std::get<BoardPage>(found);
    json entries = json::array();
    int64_t rank = page.first_rank;
    for (const BoardEntry &entry : page.entries) {
        entries.push_back({{"rank", rank++},
                           {"id", entry.id},
                           {"name", entry.name},
                           {"score", entry.score},
                           {"tabs", entry.tabs},
                           {"date", format_date(entry.created_ms)}});
    }
    return json_reply(200, json{{"steps", tabs_per_step},
                                {"total", page.total},
                                {"first_rank", page.first_rank},
                                {"next", page.next_after ? json(*page.next_after) : json()},
                                {"entries", entries}});
}

BoardReply BoardService::board_page(const BoardRequest &request, int64_t tabs_per_step) {
    std::variant<BoardPage, BoardReply> found = page_of(request, tabs_per_step);
    if (auto *refused = std::get_if<BoardReply>(&found)) {
        return *refused;
    }
    return html_reply(board_html(std::get<BoardPage>(found)));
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
    // A compact recording was stored as sent, in base64: it goes out as its bytes.
    std::string why;
    std::optional<std::string> bytes = recording_bytes(*text, why);
    if (bytes && *bytes != *text) {
        reply.content_type = "application/octet-stream";
    }
    reply.body = bytes ? std::move(*bytes) : std::move(*text);
    return reply;
}
