// The board's storage in one SQLite file. WAL lets the pages read while a
// submission writes; synchronous=FULL makes a committed entry survive a power
// cut, so it is durable before the board acknowledges it.
#include "board/rate_bucket.h"
#include "board/storage.h"

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

namespace {

// Each step brings the schema from version N to N + 1; a database records
// the last step it took in user_version, so a newer board upgrades it in place.
const char *const MIGRATIONS[] = {
    // 1: seeds, entries with their recordings, rate-limit buckets.
    "CREATE TABLE seeds (seed INTEGER PRIMARY KEY, issued_ms INTEGER NOT NULL,"
    " used_by INTEGER);"
    "CREATE INDEX seeds_issued ON seeds (issued_ms);"
    "CREATE TABLE entries (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    " score INTEGER NOT NULL, tabs INTEGER NOT NULL, created_ms INTEGER NOT NULL,"
    " seed INTEGER NOT NULL UNIQUE);"
    "CREATE INDEX entries_rank ON entries (score DESC, id);"
    "CREATE TABLE recordings (entry INTEGER PRIMARY KEY REFERENCES entries (id),"
    " text TEXT NOT NULL);"
    "CREATE TABLE buckets (key TEXT PRIMARY KEY, tokens REAL NOT NULL,"
    " updated_ms INTEGER NOT NULL, full_ms INTEGER NOT NULL);"
    "CREATE INDEX buckets_full ON buckets (full_ms);",
    // 2: the speed setting (tabs per step) of each entry, ranked apart, and
    // counts of entries per score kept as entries come and go: a rank adds
    // up at most 255 counts on each of eight levels (scores, scores / 2^8,
    // ... / 2^56) instead of walking every higher entry; the one count of
    // the last level is the setting's number of entries.
    "ALTER TABLE entries ADD COLUMN tabs_per_step INTEGER NOT NULL DEFAULT 10;"
    "DROP INDEX entries_rank;"
    "CREATE INDEX entries_rank ON entries (tabs_per_step, score DESC, id);"
    "CREATE TABLE score_levels (shift INTEGER PRIMARY KEY);"
    "INSERT INTO score_levels VALUES (0), (8), (16), (24), (32), (40), (48), (56);"
    "CREATE TABLE score_counts (tabs_per_step INTEGER NOT NULL, shift INTEGER NOT NULL,"
    " bucket INTEGER NOT NULL, entries INTEGER NOT NULL,"
    " PRIMARY KEY (tabs_per_step, shift, bucket)) WITHOUT ROWID;"
    "INSERT INTO score_counts SELECT tabs_per_step, shift, score >> shift, COUNT(*)"
    " FROM entries, score_levels GROUP BY 1, 2, 3;"
    "CREATE TRIGGER entry_counted AFTER INSERT ON entries BEGIN"
    " INSERT INTO score_counts SELECT NEW.tabs_per_step, shift, NEW.score >> shift, 1"
    " FROM score_levels WHERE true"
    " ON CONFLICT (tabs_per_step, shift, bucket) DO UPDATE SET entries = entries + 1; END;"
    "CREATE TRIGGER entry_uncounted AFTER DELETE ON entries BEGIN"
    " UPDATE score_counts SET entries = entries - 1 WHERE tabs_per_step = OLD.tabs_per_step"
    " AND (shift, bucket) IN (SELECT shift, OLD.score >> shift FROM score_levels); END;"
    "CREATE TRIGGER entry_recounted AFTER UPDATE OF score, tabs_per_step ON entries BEGIN"
    " UPDATE score_counts SET entries = entries - 1 WHERE tabs_per_step = OLD.tabs_per_step"
    " AND (shift, bucket) IN (SELECT shift, OLD.score >> shift FROM score_levels);"
    " INSERT INTO score_counts SELECT NEW.tabs_per_step, shift, NEW.score >> shift, 1"
    " FROM score_levels WHERE true"
    " ON CONFLICT (tabs_per_step, shift, bucket) DO UPDATE SET entries = entries + 1; END;",
};

// The columns of an entry as read_entry takes them.
#define ENTRY_COLUMNS "id, name, score, tabs, created_ms, tabs_per_step"

// Seeds are forgotten this long after they were issued, used or not: an
// expired seed is refused as expired for a while, then as unknown.
constexpr int64_t SEED_KEPT_MS = 7 * SEED_LIFETIME_MS;

class Statement {
public:
    Statement(sqlite3 *db, const char *sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement &bind(int index, double value) {
        check(sqlite3_bind_double(stmt_, index, value));
        return *this;
    }
    Statement &bind(int index, const std::string &value) {
        check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
        }
        return false;
    }
    int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    double real(int column) { return sqlite3_column_double(stmt_, column); }
    bool null(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) {
        const unsigned char *bytes = sqlite3_column_text(stmt_, column);
        return bytes ? std::string(reinterpret_cast<const char *>(bytes),
                                   static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                     : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) {
            throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
        }
    }
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// BEGIN IMMEDIATE takes the write lock at once, so two processes never both
// read a seed as fresh and then race to use it. Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3 *db) : db_(db) { exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit() {
        exec("COMMIT");
        done_ = true;
    }

private:
    void exec(const char *sql) {
        char *error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error("database: " + message);
        }
    }
    sqlite3 *db_;
    bool done_ = false;
};

void exec_script(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("database: " + message);
    }
}

class SqliteStorage : public BoardStorage {
public:
    explicit SqliteStorage(const std::string &path) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + path + ": " + message);
        }
        try {
            // Another process holding the write lock makes us wait, not fail.
            sqlite3_busy_timeout(db_, 10000);
            exec_script(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                             " PRAGMA foreign_keys=ON;");
            migrate();
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStorage() override { sqlite3_close(db_); }

    bool issue_seed(uint32_t seed, int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Transaction transaction(db_);
        Statement(db_, "DELETE FROM seeds WHERE issued_ms < ?1")
            .bind(1, now_ms - SEED_KEPT_MS)
            .step();
        // A used seed stays known through its entry after its own row was
        // forgotten: handing it out again would make a game the board can
        // never store.
        Statement known(db_, "SELECT 1 FROM seeds WHERE seed = ?1"
                             " UNION ALL SELECT 1 FROM entries WHERE seed = ?1");
        known.bind(1, static_cast<int64_t>(seed));
        if (known.step()) {
            return false;
        }
        Statement(db_, "INSERT INTO seeds (seed, issued_ms) VALUES (?1, ?2)")
            .bind(1, static_cast<int64_t>(seed))
            .bind(2, now_ms)
            .step();
        transaction.commit();
        return true;
    }

    SeedInfo seed(uint32_t seed, int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return seed_locked(seed, now_ms);
    }

    std::optional<int64_t> store(const BoardEntry &entry, uint32_t seed,
                                 const std::string &recording) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Transaction transaction(db_);
        if (seed_locked(seed, entry.created_ms).state != SeedState::fresh) {
            return std::nullopt;
        }
        // The counts per score follow in the same transaction (entry_counted).
        Statement insert(db_, "INSERT INTO entries"
                              " (name, score, tabs, created_ms, seed, tabs_per_step)"
                              " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        insert.bind(1, entry.name)
            .bind(2, entry.score)
            .bind(3, entry.tabs)
            .bind(4, entry.created_ms)
            .bind(5, static_cast<int64_t>(seed))
            .bind(6, entry.tabs_per_step)
            .step();
        int64_t id = sqlite3_last_insert_rowid(db_);
        Statement(db_, "INSERT INTO recordings (entry, text) VALUES (?1, ?2)")
            .bind(1, id)
            .bind(2, recording)
            .step();
        Statement(db_, "UPDATE seeds SET used_by = ?1 WHERE seed = ?2")
            .bind(1, id)
            .bind(2, static_cast<int64_t>(seed))
            .step();
        transaction.commit();
        return id;
    }

    void use_seed(uint32_t seed) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // No entry has the number 0: the seed is used, by nothing.
        Statement(db_, "UPDATE seeds SET used_by = 0 WHERE seed = ?1 AND used_by IS NULL")
            .bind(1, static_cast<int64_t>(seed))
            .step();
    }

    int64_t rank(int64_t id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement own(db_, "SELECT score, tabs_per_step FROM entries WHERE id = ?1");
        own.bind(1, id);
        if (!own.step()) {
            return 0;
        }
        int64_t score = own.integer(0), tabs_per_step = own.integer(1);
        // On each level, the buckets above this score's that share its
        // parent: every higher score is in exactly one of them.
        // CROSS JOIN keeps the eight levels outside, so each is one range
        // of the counts' key rather than a scan of all the setting's counts.
        Statement higher(db_, "SELECT COALESCE(SUM(c.entries), 0) FROM score_levels l"
                              " CROSS JOIN score_counts c WHERE c.tabs_per_step = ?1"
                              " AND c.shift = l.shift AND c.bucket > (?2 >> l.shift)"
                              " AND c.bucket <= ((?2 >> l.shift) | 255)");
        higher.bind(1, tabs_per_step).bind(2, score).step();
        // Only the ties are walked.
        Statement earlier(db_, "SELECT COUNT(*) FROM entries"
                               " WHERE tabs_per_step = ?1 AND score = ?2 AND id < ?3");
        earlier.bind(1, tabs_per_step).bind(2, score).bind(3, id).step();
        return 1 + higher.integer(0) + earlier.integer(0);
    }

    std::vector<BoardEntry> best(int64_t tabs_per_step, int64_t offset, int64_t limit) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement query(db_, "SELECT " ENTRY_COLUMNS " FROM entries WHERE tabs_per_step = ?1"
                             " ORDER BY score DESC, id LIMIT ?2 OFFSET ?3");
        query.bind(1, tabs_per_step).bind(2, limit).bind(3, offset);
        std::vector<BoardEntry> rows;
        read_entries(query, rows);
        return rows;
    }

    std::vector<BoardEntry> after(const BoardEntry &last, int64_t limit) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Two ranges of the rank index, each read from where it starts: the
        // rest of last's ties, then the lower scores.
        std::vector<BoardEntry> rows;
        Statement ties(db_, "SELECT " ENTRY_COLUMNS " FROM entries WHERE tabs_per_step = ?1"
                            " AND score = ?2 AND id > ?3 ORDER BY id LIMIT ?4");
        ties.bind(1, last.tabs_per_step).bind(2, last.score).bind(3, last.id).bind(4, limit);
        read_entries(ties, rows);
        if (static_cast<int64_t>(rows.size()) < limit) {
            Statement lower(db_, "SELECT " ENTRY_COLUMNS " FROM entries WHERE tabs_per_step = ?1"
                                 " AND score < ?2 ORDER BY score DESC, id LIMIT ?3");
            lower.bind(1, last.tabs_per_step)
                .bind(2, last.score)
                .bind(3, limit - static_cast<int64_t>(rows.size()));
            read_entries(lower, rows);
        }
        return rows;
    }

    std::optional<BoardEntry> entry(int64_t id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement query(db_, "SELECT " ENTRY_COLUMNS " FROM entries WHERE id = ?1");
        query.bind(1, id);
        if (!query.step()) {
            return std::nullopt;
        }
        return read_entry(query);
    }

    std::optional<std::string> recording(int64_t id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement query(db_, "SELECT text FROM recordings WHERE entry = ?1");
        query.bind(1, id);
        if (!query.step()) {
            return std::nullopt;
        }
        return query.text(0);
    }

    int64_t count(int64_t tabs_per_step) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement query(db_, "SELECT COALESCE(SUM(entries), 0) FROM score_counts"
                             " WHERE tabs_per_step = ?1 AND shift = 56");
        query.bind(1, tabs_per_step).step();
        return query.integer(0);
    }

    int64_t take_token(const std::string &key, int64_t now_ms, int capacity,
                       int64_t refill_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Transaction transaction(db_);
        double tokens = capacity;
        int64_t updated_ms = now_ms;
        Statement query(db_, "SELECT tokens, updated_ms FROM buckets WHERE key = ?1");
        query.bind(1, key);
        if (query.step()) {
            tokens = query.real(0);
            updated_ms = query.integer(1);
        }
        RateBucket bucket = take_from_bucket(tokens, updated_ms, now_ms, capacity, refill_ms);
        // Once a bucket would be full again it says nothing a missing one
        // would not: it is forgotten then, so the table holds only addresses
        // that were busy lately.
        Statement(db_,
                  "INSERT INTO buckets (key, tokens, updated_ms, full_ms)"
                  " VALUES (?1, ?2, ?3, ?4)"
                  " ON CONFLICT (key) DO UPDATE SET tokens = ?2, updated_ms = ?3, full_ms = ?4")
            .bind(1, key)
            .bind(2, bucket.tokens)
            .bind(3, now_ms)
            .bind(4, bucket.full_ms)
            .step();
        Statement(db_, "DELETE FROM buckets WHERE full_ms < ?1").bind(1, now_ms).step();
        transaction.commit();
        return bucket.wait_ms;
    }

private:
    SeedInfo seed_locked(uint32_t seed, int64_t now_ms) {
        Statement query(db_, "SELECT issued_ms, used_by FROM seeds WHERE seed = ?1");
        query.bind(1, static_cast<int64_t>(seed));
        SeedInfo info;
        if (!query.step()) {
            return info;
        }
        info.issued_ms = query.integer(0);
        if (!query.null(1)) {
            info.state = SeedState::used;
        } else if (now_ms - info.issued_ms > SEED_LIFETIME_MS || now_ms < info.issued_ms) {
            info.state = SeedState::expired;
        } else {
            info.state = SeedState::fresh;
        }
        return info;
    }

    static BoardEntry read_entry(Statement &row) {
        BoardEntry entry;
        entry.id = row.integer(0);
        entry.name = row.text(1);
        entry.score = row.integer(2);
        entry.tabs = row.integer(3);
        entry.created_ms = row.integer(4);
        entry.tabs_per_step = row.integer(5);
        return entry;
    }

    static void read_entries(Statement &query, std::vector<BoardEntry> &rows) {
        while (query.step()) {
            rows.push_back(read_entry(query));
        }
    }

    // Each step reads the version inside its own write transaction, so two
    // boards opening a new file at once take the steps one after the other.
    void migrate() {
        const int64_t latest = static_cast<int64_t>(sizeof MIGRATIONS / sizeof MIGRATIONS[0]);
        for (;;) {
            Transaction transaction(db_);
            int64_t version = 0;
            {
                // Finished before the step runs: a table or index cannot be
                // dropped while a statement is still reading.
                Statement version_query(db_, "PRAGMA user_version");
                version_query.step();
                version = version_query.integer(0);
            }
            if (version > latest) {
                throw std::runtime_error("the database was made by a newer zelvo-board (schema " +
                                         std::to_string(version) + ")");
            }
            if (version == latest) {
                return;
            }
            exec_script(db_, MIGRATIONS[version]);
            exec_script(db_, ("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
            transaction.commit();
        }
    }

    std::mutex mutex_;
    sqlite3 *db_ = nullptr;
};

} // namespace

std::unique_ptr<BoardStorage> open_sqlite_storage(const std::string &path) {
    return std::make_unique<SqliteStorage>(path);
}
