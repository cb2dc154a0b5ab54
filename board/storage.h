// What the board keeps: issued seeds, accepted entries with their recordings,
// and the rate limiters' buckets. Everything that must hold across several
// board processes lives behind this interface, in the database, never in a
// process's memory.
#ifndef ZELVO_BOARD_STORAGE_H
#define ZELVO_BOARD_STORAGE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The game's speed setting: tabs cleared per speed step. Games of each
// setting are ranked apart, since a slower game is an easier one.
constexpr int64_t MIN_TABS_PER_STEP = 5;
constexpr int64_t MAX_TABS_PER_STEP = 15;
constexpr int64_t DEFAULT_TABS_PER_STEP = 10;

// One accepted game as the pages show it.
struct BoardEntry {
    int64_t id = 0;
    std::string name;
    int64_t score = 0;
    int64_t tabs = 0;
    int64_t created_ms = 0; // board clock when it was stored
    int64_t tabs_per_step = DEFAULT_TABS_PER_STEP;
};

// What the storage knows of a seed at a given moment.
enum class SeedState { unknown, fresh, used, expired };

struct SeedInfo {
    SeedState state = SeedState::unknown;
    int64_t issued_ms = 0;
};

// How long a seed may be played and sent in after it was issued.
constexpr int64_t SEED_LIFETIME_MS = 24LL * 60 * 60 * 1000;

class BoardStorage {
public:
    virtual ~BoardStorage() = default;

    // Remembers `seed` as issued at `now_ms`; false when that number is
    // already known (issued before, used or not), so the caller draws again.
    virtual bool issue_seed(uint32_t seed, int64_t now_ms) = 0;
    virtual SeedInfo seed(uint32_t seed, int64_t now_ms) = 0;

    // Stores the entry and marks its seed used, in one transaction that is
    // durable when this returns. Nothing is stored, and nullopt returned, when
    // the seed is no longer fresh at `entry.created_ms` (another submission
    // used it meanwhile, or it expired).
    virtual std::optional<int64_t> store(const BoardEntry &entry, uint32_t seed,
                                         const std::string &recording) = 0;

    // Marks a fresh `seed` used without an entry: its recording was refused
    // after it cost a replay, and may not be sent again.
    virtual void use_seed(uint32_t seed) = 0;

    // 1 for the best entry of its setting (tabs per step). Higher scores
    // rank first; on equal scores, the one stored first. Kept counts of
    // entries per score make it cost the same at any rank; 0 for no entry.
    virtual int64_t rank(int64_t id) = 0;
    // The entries of one setting in rank order, from the `offset`th; the
    // skipped rows are walked, so callers keep `offset` small.
    virtual std::vector<BoardEntry> best(int64_t tabs_per_step, int64_t offset, int64_t limit) = 0;
    // The entries of `last`'s setting that rank right after `last`: a page
    // at any depth costs what the first one does.
    virtual std::vector<BoardEntry> after(const BoardEntry &last, int64_t limit) = 0;
    virtual std::optional<BoardEntry> entry(int64_t id) = 0;
    virtual std::optional<std::string> recording(int64_t id) = 0;
    // The entries of one setting, read from a kept count, never counted.
    virtual int64_t count(int64_t tabs_per_step) = 0;

    // A token bucket per `key`: `capacity` requests at once, one more every
    // `refill_ms`. Returns 0 when this request may go on, otherwise the
    // milliseconds until it could.
    virtual int64_t take_token(const std::string &key, int64_t now_ms, int capacity,
                               int64_t refill_ms) = 0;
};

// The embedded database: one SQLite file, created and brought to the current
// schema when opened. Throws std::runtime_error when it cannot be opened.
std::unique_ptr<BoardStorage> open_sqlite_storage(const std::string &path);

// The shared database of several board processes, at a postgresql:// URL,
// brought to the current schema when opened. Throws std::runtime_error when
// it cannot be reached.
std::unique_ptr<BoardStorage> open_postgresql_storage(const std::string &url);

#endif
