// The board's requests and answers, without the HTTP library: the server
// hands every request here, and the fuzzer calls the same entry point.
#ifndef ZELVO_BOARD_SERVICE_H
#define ZELVO_BOARD_SERVICE_H

#include "board/pages.h"
#include "board/storage.h"
#include "board/verifier.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct BoardRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params; // the query, decoded
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::string address; // the client's address, for the rate limits
};

struct BoardReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // besides the type
};

// A rate: `burst` requests at once, then one every `refill_ms`; burst 0 means
// no limit.
struct Rate {
    int burst = 0;
    int64_t refill_ms = 1000;
};

struct BoardConfig {
    std::string game;                   // the verifier: the game's own program
    std::string work_dir;               // where the verifier's job folders are made
    VerifierLimits limits;              // memory, files, processes; time is set per recording
    int64_t verify_allowance_ms = 5000; // processor time any verification may take to start
    Rate seeds{30, 2000};
    Rate submissions{10, 6000};
    // Each address's verification time, in seconds of processor time: a
    // burst of 60, then one more second every 2 s; a verification takes one
    // to start and then what it cost beyond its first second.
    Rate verifying{60, 2000};
    // The shortest a frame of the game lasts (its frame loop waits at least
    // this long), so a recording's clock must cover frames times this.
    int64_t min_frame_ms = 16;
    std::function<int64_t()> now_ms; // the board's clock, ms since 1970
};

class BoardService {
public:
    BoardService(BoardConfig config, BoardStorage &storage, VerifierPool &pool)
        : config_(std::move(config)), storage_(storage), pool_(pool) {}

    // Never throws: a failure inside becomes a 500 with a JSON error.
    BoardReply handle(const BoardRequest &request);

private:
    BoardReply route(const BoardRequest &request);
    BoardReply issue_seed(const BoardRequest &request);
    BoardReply submit(const BoardRequest &request);
    BoardReply list(const BoardRequest &request);
    BoardReply board_page(const BoardRequest &request, int64_t tabs_per_step);
    // The page of one setting that the query asks for (limit, and offset or
    // after), or the refusal of a query that asks for none.
    std::variant<BoardPage, BoardReply> page_of(const BoardRequest &request, int64_t tabs_per_step);
    BoardReply entry_page(int64_t id);
    BoardReply recording(int64_t id);
    // A 429 when `address` has used up its `rate` for `kind`, saying `what`.
    std::optional<BoardReply> limited(const char *kind, const Rate &rate,
                                      const std::string &address,
                                      const char *what = "Too many requests from this address");
    // Takes from `address`'s verification time what a verification cost.
    void charge(const std::string &address, int64_t cpu_ms);
    // Refuses a recording whose fresh seed it spends: after a replay that
    // cost the board something, or a clock or a play that no honest game
    // has, so the same seed cannot be tried again.
    BoardReply refuse_replayed(uint32_t seed, const std::string &sentence);

    // Holds a seed for the one submission of this process that verifies its
    // game, from the moment the seed is found fresh until its answer, on
    // every path out.
    class SeedClaim {
    public:
        SeedClaim(BoardService &service, uint32_t seed);
        ~SeedClaim();
        SeedClaim(const SeedClaim &) = delete;
        SeedClaim &operator=(const SeedClaim &) = delete;
        // False when another submission held the seed already.
        bool held() const { return held_; }

    private:
        BoardService &service_;
        uint32_t seed_;
        bool held_;
    };

    BoardConfig config_;
    BoardStorage &storage_;
    VerifierPool &pool_;
    std::mutex claims_mutex_;    // guards claimed_
    std::set<uint32_t> claimed_; // seeds whose game is being verified here
};

// The deepest offset a list may ask for: skipping rows walks them.
constexpr int64_t MAX_OFFSET = 10000;

// A JSON error: {"error": SENTENCE}.
BoardReply error_reply(int status, const std::string &sentence);

#endif
