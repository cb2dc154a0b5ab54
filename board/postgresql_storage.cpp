// The board's storage in PostgreSQL, shared by any number of board processes.
//
// Everything two processes could race on is settled by the database: a seed
// is used by the transaction that locks its row first (the other finds it
// used), a rate-limit bucket is read and written under its row lock, and the
// schema is brought up to date under an advisory lock, so two boards started
// at once never both migrate. A commit returns only once the entry is on disk
// (synchronous_commit stays on), so an acknowledged entry survives the death
// of the process that stored it, or of the server.
#include "board/rate_bucket.h"
#include "board/storage.h"

#include <pqxx/pqxx>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Each step brings the schema from version N to N + 1, the same steps and
// numbers as the SQLite file's, written in PostgreSQL's words.
const char *const MIGRATIONS[] = {
    // 1: seeds, entries with their recordings, rate-limit buckets.
    "CREATE TABLE seeds (seed BIGINT PRIMARY KEY, issued_ms BIGINT NOT NULL,"
    " used_by BIGINT);"
    "CREATE INDEX seeds_issued ON seeds (issued_ms);"
    "CREATE TABLE entries (id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL,"
    " score BIGINT NOT NULL, tabs BIGINT NOT NULL, created_ms BIGINT NOT NULL,"
    " seed BIGINT NOT NULL UNIQUE);"
    "CREATE INDEX entries_rank ON entries (score DESC, id);"
    "CREATE TABLE recordings (entry BIGINT PRIMARY KEY REFERENCES entries (id),"
    " text TEXT NOT NULL);"
    "CREATE TABLE buckets (key TEXT PRIMARY KEY, tokens DOUBLE PRECISION NOT NULL,"
    " updated_ms BIGINT NOT NULL, full_ms BIGINT NOT NULL);"
    "CREATE INDEX buckets_full ON buckets (full_ms);",
    // 2: the speed setting of each entry, ranked apart, and the counts of
    // entries per score on eight levels (see the SQLite file's step 2).
    // Each insert takes its count rows in the order of their levels, so two
    // stores never wait on each other's rows in a circle.
    "ALTER TABLE entries ADD COLUMN tabs_per_step BIGINT NOT NULL DEFAULT 10;"
    "DROP INDEX entries_rank;"
    "CREATE INDEX entries_rank ON entries (tabs_per_step, score DESC, id);"
    "CREATE TABLE score_levels (shift INTEGER PRIMARY KEY);"
    "INSERT INTO score_levels VALUES (0), (8), (16), (24), (32), (40), (48), (56);"
    "CREATE TABLE score_counts (tabs_per_step BIGINT NOT NULL, shift INTEGER NOT NULL,"
    " bucket BIGINT NOT NULL, entries BIGINT NOT NULL,"
    " PRIMARY KEY (tabs_per_step, shift, bucket));"
    "INSERT INTO score_counts SELECT tabs_per_step, shift, score >> shift, COUNT(*)"
    " FROM entries, score_levels GROUP BY 1, 2, 3;"
    "CREATE FUNCTION count_entry() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF TG_OP <> 'INSERT' THEN"
    "  UPDATE score_counts SET entries = entries - 1 WHERE tabs_per_step = OLD.tabs_per_step"
    "  AND (shift, bucket) IN (SELECT shift, OLD.score >> shift FROM score_levels);"
    " END IF;"
    " IF TG_OP <> 'DELETE' THEN"
    "  INSERT INTO score_counts SELECT NEW.tabs_per_step, shift, NEW.score >> shift, 1"
    "  FROM score_levels ORDER BY shift ON CONFLICT (tabs_per_step, shift, bucket)"
    "  DO UPDATE SET entries = score_counts.entries + 1;"
    " END IF;"
    " RETURN NULL; END $$;"
    "CREATE TRIGGER entry_counted AFTER INSERT OR DELETE OR UPDATE OF score, tabs_per_step"
    " ON entries FOR EACH ROW EXECUTE FUNCTION count_entry();",
};

// The columns of an entry as read_entry takes them.
#define ENTRY_COLUMNS "id, name, score, tabs, created_ms, tabs_per_step"

// Seeds are forgotten this long after they were issued, as in the SQLite file.
constexpr int64_t SEED_KEPT_MS = 7 * SEED_LIFETIME_MS;

// The key of the advisory lock that one board holds while it migrates.
constexpr int64_t MIGRATION_LOCK = 0x7a656c766f; // "zelvo"

// Connections open at once per process: the pages read while verified
// games are stored, and one connection would make them wait in turn.
constexpr size_t CONNECTIONS = 4;

// The statements every connection prepares, by name.
const struct {
    const char *name;
    const char *sql;
} STATEMENTS[] = {
    // Sweeps skip the rows that other requests hold, so a sweep never waits
    // on a row, and two sweeps never wait on each other.
    {"forget_seeds", "DELETE FROM seeds WHERE seed IN (SELECT seed FROM seeds"
                     " WHERE issued_ms < $1 FOR UPDATE SKIP LOCKED)"},
    // A used seed stays known through its entry after its own row was
    // forgotten: handing it out again would make a game the board can never store.
    {"issue_seed", "INSERT INTO seeds (seed, issued_ms) SELECT $1::bigint, $2::bigint"
                   " WHERE NOT EXISTS (SELECT 1 FROM entries WHERE seed = $1::bigint)"
                   " ON CONFLICT DO NOTHING"},
    {"seed", "SELECT issued_ms, used_by FROM seeds WHERE seed = $1"},
    {"lock_seed", "SELECT issued_ms, used_by FROM seeds WHERE seed = $1 FOR UPDATE"},
    {"insert_entry", "INSERT INTO entries (name, score, tabs, created_ms, seed, tabs_per_step)"
                     " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id"},
    {"insert_recording", "INSERT INTO recordings (entry, text) VALUES ($1, $2)"},
    {"use_seed", "UPDATE seeds SET used_by = $1 WHERE seed = $2"},
    // No entry has the number 0: the seed is used, by nothing.
    {"spend_seed", "UPDATE seeds SET used_by = 0 WHERE seed = $1 AND used_by IS NULL"},
    // 1 + the entries of higher scores + the ties stored earlier, in one
    // statement. On each level, the buckets above this score's that share
    // its parent: every higher score is in exactly one of them. LATERAL
    // keeps the eight levels outside, so each is one range of the counts'
    // key whatever the planner thinks of the tables' sizes.
    {"rank", "SELECT (1 + (SELECT COALESCE(SUM(x.entries), 0) FROM score_levels l,"
             " LATERAL (SELECT SUM(c.entries) AS entries FROM score_counts c"
             " WHERE c.tabs_per_step = e.tabs_per_step AND c.shift = l.shift"
             " AND c.bucket > (e.score >> l.shift)"
             " AND c.bucket <= ((e.score >> l.shift) | 255)) x)"
             " + (SELECT COUNT(*) FROM entries t WHERE t.tabs_per_step = e.tabs_per_step"
             " AND t.score = e.score AND t.id < e.id))::bigint FROM entries e WHERE e.id = $1"},
    {"best", "SELECT " ENTRY_COLUMNS " FROM entries WHERE tabs_per_step = $1"
             " ORDER BY score DESC, id LIMIT $2 OFFSET $3"},
    // The rest of last's ties, then the lower scores: two ranges of the
    // rank index, each read from where it starts.
    {"after", "SELECT * FROM ((SELECT " ENTRY_COLUMNS " FROM entries WHERE tabs_per_step = $1"
              " AND score = $2 AND id > $3 ORDER BY id LIMIT $4) UNION ALL"
              " (SELECT " ENTRY_COLUMNS " FROM entries WHERE tabs_per_step = $1"
              " AND score < $2 ORDER BY score DESC, id LIMIT $4)) page"
              " ORDER BY score DESC, id LIMIT $4"},
    {"entry", "SELECT " ENTRY_COLUMNS " FROM entries WHERE id = $1"},
    {"recording", "SELECT text FROM recordings WHERE entry = $1"},
    {"count", "SELECT COALESCE(SUM(entries), 0)::bigint FROM score_counts"
              " WHERE tabs_per_step = $1 AND shift = 56"},
    // One statement always leaves this transaction holding the bucket's row
    // with its values: a new one starts full, an old one is locked as it is.
    {"take_bucket", "INSERT INTO buckets (key, tokens, updated_ms, full_ms)"
                    " VALUES ($1, $2, $3, $3) ON CONFLICT (key)"
                    " DO UPDATE SET key = EXCLUDED.key RETURNING tokens, updated_ms"},
    {"set_bucket", "UPDATE buckets SET tokens = $2, updated_ms = $3, full_ms = $4 WHERE key = $1"},
    {"forget_buckets", "DELETE FROM buckets WHERE key IN (SELECT key FROM buckets"
                       " WHERE full_ms < $1 FOR UPDATE SKIP LOCKED)"},
};

// The one row a statement that always gives one gave; a fault of the
// board's own, never a read past the end, when it gave none.
pqxx::row only_row(const pqxx::result &rows) {
    if (rows.empty()) {
        throw std::runtime_error("database: a statement gave no row where one was due");
    }
    return rows[0];
}

SeedInfo seed_info(const pqxx::result &rows, int64_t now_ms) {
    SeedInfo info;
    if (rows.empty()) {
        return info;
    }
    pqxx::row row = rows[0];
    info.issued_ms = row[0].as<int64_t>();
    if (!row[1].is_null()) {
        info.state = SeedState::used;
    } else if (now_ms - info.issued_ms > SEED_LIFETIME_MS || now_ms < info.issued_ms) {
        info.state = SeedState::expired;
    } else {
        info.state = SeedState::fresh;
    }
    return info;
}

BoardEntry read_entry(const pqxx::row &row) {
    BoardEntry entry;
    entry.id = row[0].as<int64_t>();
    entry.name = row[1].as<std::string>();
    entry.score = row[2].as<int64_t>();
    entry.tabs = row[3].as<int64_t>();
    entry.created_ms = row[4].as<int64_t>();
    entry.tabs_per_step = row[5].as<int64_t>();
    return entry;
}

void read_entries(const pqxx::result &result, std::vector<BoardEntry> &rows) {
    for (const pqxx::row &row : result) {
        rows.push_back(read_entry(row));
    }
}

class PostgresqlStorage : public BoardStorage {
public:
    explicit PostgresqlStorage(const std::string &url) : url_(url) {
        std::unique_ptr<pqxx::connection> first = connect();
        migrate(*first);
        prepare(*first);
        idle_.push_back(std::move(first));
    }

    bool issue_seed(uint32_t seed, int64_t now_ms) override {
        return with_connection([&](pqxx::connection &c) {
            pqxx::work tx(c);
            // The insert first: a statement may wait on a row only while its
            // transaction holds none, so no two requests wait in a circle.
            pqxx::result added = tx.exec_prepared("issue_seed", static_cast<int64_t>(seed), now_ms);
            tx.exec_prepared("forget_seeds", now_ms - SEED_KEPT_MS);
            tx.commit();
            return added.affected_rows() == 1;
        });
    }

    SeedInfo seed(uint32_t seed, int64_t now_ms) override {
        return with_connection([&](pqxx::connection &c) {
            pqxx::nontransaction tx(c);
            return seed_info(tx.exec_prepared("seed", static_cast<int64_t>(seed)), now_ms);
        });
    }

    std::optional<int64_t> store(const BoardEntry &entry, uint32_t seed,
                                 const std::string &recording) override {
        return with_connection([&](pqxx::connection &c) -> std::optional<int64_t> {
            pqxx::work tx(c);
            // The row lock makes a second board that sends the same seed
            // wait here, then find it used.
            pqxx::result seed_row = tx.exec_prepared("lock_seed", static_cast<int64_t>(seed));
            if (seed_info(seed_row, entry.created_ms).state != SeedState::fresh) {
                return std::nullopt;
            }
            // The counts per score follow in the same transaction (count_entry).
            int64_t id = only_row(tx.exec_prepared(
                "insert_entry", entry.name, entry.score, entry.tabs, entry.created_ms,
                static_cast<int64_t>(seed), entry.tabs_per_step))[0]
                             .as<int64_t>();
            tx.exec_prepared("insert_recording", id, recording);
            tx.exec_prepared("use_seed", id, static_cast<int64_t>(seed));
            tx.commit();
            return id;
        });
    }

    void use_seed(uint32_t seed) override {
        with_connection([&](pqxx::connection &c) {
            pqxx::work tx(c);
            tx.exec_prepared("spend_seed", static_cast<int64_t>(seed));
            tx.commit();
            return 0;
        });
    }

    // A read of one statement needs no transaction around it: the
    // statement reads from one snapshot of its own, and BEGIN and COMMIT
    // would be two more trips to the server for every page.
    int64_t rank(int64_t id) override {
        return with_connection([&](pqxx::connection &c) -> int64_t {
            pqxx::nontransaction tx(c);
            pqxx::result rank = tx.exec_prepared("rank", id);
            return rank.empty() ? 0 : rank[0][0].as<int64_t>();
        });
    }

    std::vector<BoardEntry> best(int64_t tabs_per_step, int64_t offset, int64_t limit) override {
        return with_connection([&](pqxx::connection &c) {
            pqxx::nontransaction tx(c);
            std::vector<BoardEntry> rows;
            read_entries(tx.exec_prepared("best", tabs_per_step, limit, offset), rows);
            return rows;
        });
    }

    std::vector<BoardEntry> after(const BoardEntry &last, int64_t limit) override {
        return with_connection([&](pqxx::connection &c) {
            // Both ranges in one statement, so from one snapshot: an entry
            // stored meanwhile is neither shown twice nor skipped.
            pqxx::nontransaction tx(c);
            std::vector<BoardEntry> rows;
            read_entries(tx.exec_prepared("after", last.tabs_per_step, last.score, last.id, limit),
                         rows);
            return rows;
        });
    }

    std::optional<BoardEntry> entry(int64_t id) override {
        return with_connection([&](pqxx::connection &c) -> std::optional<BoardEntry> {
            pqxx::nontransaction tx(c);
            pqxx::result rows = tx.exec_prepared("entry", id);
            if (rows.empty()) {
                return std::nullopt;
            }
            return read_entry(rows[0]);
        });
    }

    std::optional<std::string> recording(int64_t id) override {
        return with_connection([&](pqxx::connection &c) -> std::optional<std::string> {
            pqxx::nontransaction tx(c);
            pqxx::result rows = tx.exec_prepared("recording", id);
            if (rows.empty()) {
                return std::nullopt;
            }
            return rows[0][0].as<std::string>();
        });
    }

    int64_t count(int64_t tabs_per_step) override {
        return with_connection([&](pqxx::connection &c) {
            pqxx::nontransaction tx(c);
            return only_row(tx.exec_prepared("count", tabs_per_step))[0].as<int64_t>();
        });
    }

    int64_t take_token(const std::string &key, int64_t now_ms, int capacity,
                       int64_t refill_ms) override {
        return with_connection([&](pqxx::connection &c) {
            pqxx::work tx(c);
            // Every board reads and writes a bucket under its row lock, so
            // none of them hands out a token twice.
            pqxx::row row = only_row(
                tx.exec_prepared("take_bucket", key, static_cast<double>(capacity), now_ms));
            RateBucket bucket = take_from_bucket(row[0].as<double>(), row[1].as<int64_t>(), now_ms,
                                                 capacity, refill_ms);
            tx.exec_prepared("set_bucket", key, bucket.tokens, now_ms, bucket.full_ms);
            // Once full again a bucket says nothing a missing one would not.
            // This bucket's own row is not among them: it is full later.
            tx.exec_prepared("forget_buckets", now_ms);
            tx.commit();
            return bucket.wait_ms;
        });
    }

private:
    std::unique_ptr<pqxx::connection> connect() {
        try {
            return std::make_unique<pqxx::connection>(url_);
        } catch (const std::exception &e) {
            // libpq's message names the host and the reason, never the password.
            throw std::runtime_error(std::string("cannot connect to the database: ") + e.what());
        }
    }

    static void prepare(pqxx::connection &c) {
        for (const auto &statement : STATEMENTS) {
            c.prepare(statement.name, statement.sql);
        }
    }

    // Brings the schema to the latest version, one step a transaction.
    static void migrate(pqxx::connection &c) {
        pqxx::work tx(c);
        tx.exec("SELECT pg_advisory_xact_lock(" + std::to_string(MIGRATION_LOCK) + ")");
        tx.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        pqxx::result rows = tx.exec("SELECT version FROM schema_version");
        int64_t version = rows.empty() ? 0 : rows[0][0].as<int64_t>();
        if (rows.empty()) {
            tx.exec("INSERT INTO schema_version VALUES (0)");
        }
        const int64_t latest = static_cast<int64_t>(sizeof MIGRATIONS / sizeof MIGRATIONS[0]);
        if (version > latest) {
            throw std::runtime_error("the database was made by a newer zelvo-board (schema " +
                                     std::to_string(version) + ")");
        }
        for (; version < latest; ++version) {
            tx.exec(MIGRATIONS[version]);
            tx.exec("UPDATE schema_version SET version = " + std::to_string(version + 1));
        }
        tx.commit();
    }

    // Runs `work` on an idle connection, opening one when none is idle and
    // fewer than CONNECTIONS are open. A connection the server dropped is
    // closed and the work tried once more on a new one; a transaction that
    // broke off was never committed, so trying again stores nothing twice.
    template <typename Work>
    auto with_connection(Work work) -> decltype(work(std::declval<pqxx::connection &>())) {
        for (int attempt = 0;; ++attempt) {
            std::unique_ptr<pqxx::connection> c = take();
            try {
                auto result = work(*c);
                give_back(std::move(c));
                return result;
            } catch (const pqxx::broken_connection &) {
                lost();
                if (attempt > 0) {
                    throw std::runtime_error("database: the connection was lost");
                }
            } catch (...) {
                give_back(std::move(c));
                throw;
            }
        }
    }

    std::unique_ptr<pqxx::connection> take() {
        std::unique_lock<std::mutex> lock(mutex_);
        available_.wait(lock, [&] { return !idle_.empty() || open_ < CONNECTIONS; });
        if (!idle_.empty()) {
            std::unique_ptr<pqxx::connection> c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
        ++open_;
        lock.unlock();
        try {
            std::unique_ptr<pqxx::connection> c = connect();
            prepare(*c);
            return c;
        } catch (...) {
            lost();
            throw;
        }
    }

    void give_back(std::unique_ptr<pqxx::connection> c) {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(c));
        available_.notify_one();
    }

    // A connection that is gone: its place may be taken by a new one.
    void lost() {
        std::lock_guard<std::mutex> lock(mutex_);
        --open_;
        available_.notify_one();
    }

    std::string url_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    size_t open_ = 1; // the first connection, made by the constructor
};

} // namespace

std::unique_ptr<BoardStorage> open_postgresql_storage(const std::string &url) {
    return std::make_unique<PostgresqlStorage>(url);
}
