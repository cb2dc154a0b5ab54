// The storage's own rules, on a real database, where HTTP cannot reach them:
// what happens to a seed once its row has been forgotten, ranks and pages
// from the kept counts against a plain sort, and an older board's file.
#include "board/storage.h"

#include "tests/board/board_server.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Lets the same tests run on either database: PostgreSQL when postgresql_for() names one for this
// directory, otherwise a SQLite file inside it.
std::unique_ptr<BoardStorage> open_storage(const std::string &data) {
    std::string postgresql = postgresql_for(data);
    return postgresql.empty() ? open_sqlite_storage(data + "/board.sqlite")
                              : open_postgresql_storage(postgresql);
}

// Time is passed in with each call, so the test moves weeks ahead without waiting.
TEST(BoardStorage, NeverIssuesASeedAgainThatAnEntryUsed) {
    std::string data = make_temp_dir("storage");
    std::unique_ptr<BoardStorage> storage = open_storage(data);
    // `day` is the seed lifetime constant, so `start + 8 * day` lies eight lifetimes after the
    // first issue.
    const int64_t day = SEED_LIFETIME_MS;
    const int64_t start = 1800000000000;
    ASSERT_TRUE(storage->issue_seed(77, start));
    EXPECT_FALSE(storage->issue_seed(77, start + 1)) << "a seed handed out twice";
    BoardEntry entry;
    entry.name = "kept";
    entry.created_ms = start + 1000;
    ASSERT_TRUE(storage->store(entry, 77, "recording").has_value());
    EXPECT_FALSE(storage->store(entry, 77, "recording").has_value()) << "a seed used twice";

    // Seeds are forgotten a week after they were issued; the entry is not.
    ASSERT_TRUE(storage->issue_seed(78, start + 8 * day));
    // The seed's own row is gone by now, so the refusal on the next line can rest only on the
    // entry that used it.
    EXPECT_EQ(storage->seed(77, start + 8 * day).state, SeedState::unknown);
    EXPECT_FALSE(storage->issue_seed(77, start + 8 * day));
    // The entry outlives its seed's row and still counts under the default setting.
    EXPECT_EQ(storage->count(DEFAULT_TABS_PER_STEP), 1);
}

// The entries of each setting in rank order, by a plain sort.
std::map<int64_t, std::vector<BoardEntry>> sorted(std::vector<BoardEntry> all) {
    // Higher scores come first, and among equal scores the lower id.
    std::sort(all.begin(), all.end(), [](const BoardEntry &a, const BoardEntry &b) {
        return a.score != b.score ? a.score > b.score : a.id < b.id;
    });
    std::map<int64_t, std::vector<BoardEntry>> settings;
    for (const BoardEntry &e : all) {
        // The list is already sorted as a whole, so appending keeps each setting in order, and an
        // entry's index plus 1 is its rank there.
        settings[e.tabs_per_step].push_back(e);
    }
    return settings;
}

// Stores 240 entries under two settings, then holds the storage's counts, ranks and pages against
// sorted(), which shares no code with it.
TEST(BoardStorage, RanksCountsAndPagesPerSettingAgreeWithASort) {
    std::string data = make_temp_dir("storage");
    std::unique_ptr<BoardStorage> storage = open_storage(data);
    const int64_t start = 1800000000000;
    // Scores of every size the counts' levels split: many ties among small
    // ones, scores either side of a level's bucket edge (255/256, 65535/65536)
    // and scores near the largest a verdict may carry.
    const int64_t edges[] = {0,         1,       255, 256, 65535, 65536, 1LL << 40, (1LL << 40) - 1,
                             1LL << 52, 16777216};
    // A fixed start gives the same scores on every run. The unsigned product wraps by design, and
    // the scores come from the higher bits, as the lowest bits of such a generator repeat quickly.
    uint64_t lcg = 12345;
    std::vector<BoardEntry> all;
    for (uint32_t i = 0; i < 240; ++i) {
        lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
        BoardEntry entry;
        entry.name = "player " + std::to_string(i);
        // A third of the scores are 0 to 15, a third come from `edges`, and a third lie below
        // 5,000,000. The 80 small ones share 16 values, so ties are certain. The 10 must match the
        // length of `edges`.
        entry.score = i % 3 == 0   ? static_cast<int64_t>(lcg >> 60)
                      : i % 3 == 1 ? edges[(lcg >> 33) % 10]
                                   : static_cast<int64_t>((lcg >> 20) % 5000000);
        entry.tabs = i;
        // Every fourth entry goes to setting 7, making 60 there and 180 in the default one. Since
        // 3 and 4 share no factor, both settings get all three kinds of score.
        entry.tabs_per_step = i % 4 == 0 ? 7 : DEFAULT_TABS_PER_STEP;
        entry.created_ms = start + i;
        ASSERT_TRUE(storage->issue_seed(1000 + i, start));
        std::optional<int64_t> id = storage->store(entry, 1000 + i, "recording");
        ASSERT_TRUE(id.has_value());
        // The storage assigns the id, and sorted() needs it to break ties.
        entry.id = *id;
        all.push_back(entry);
    }
    std::map<int64_t, std::vector<BoardEntry>> settings = sorted(all);
    // Would fail if the default setting were itself 7, leaving nothing to keep apart.
    ASSERT_EQ(settings.size(), 2u);
    // No entry has setting 5: an unused setting counts 0 and gives an empty page.
    EXPECT_EQ(storage->count(5), 0);
    EXPECT_TRUE(storage->best(5, 0, 10).empty());
    for (const auto &[tabs_per_step, ranked] : settings) {
        SCOPED_TRACE("tabs per step " + std::to_string(tabs_per_step));
        EXPECT_EQ(storage->count(tabs_per_step), static_cast<int64_t>(ranked.size()));
        for (size_t i = 0; i < ranked.size(); ++i) {
            ASSERT_EQ(storage->rank(ranked[i].id), static_cast<int64_t>(i + 1))
                << "score " << ranked[i].score;
        }
        // Pages of 7 after the last one seen, and at offsets, both in rank order.
        std::vector<BoardEntry> walked = storage->best(tabs_per_step, 0, 7);
        // A size that is a multiple of 7 means the last page was full and more may follow. The 60
        // entries end on a page of 4 and the 180 on a page of 5; an exact multiple would end on an
        // empty page.
        while (!walked.empty() && walked.size() % 7 == 0) {
            // Continues from the last entry itself and not from an offset, so a page that ends
            // among equal scores must resume at the next id.
            std::vector<BoardEntry> next = storage->after(walked.back(), 7);
            if (next.empty()) {
                break;
            }
            walked.insert(walked.end(), next.begin(), next.end());
        }
        // Stops the test on a wrong length, before the loop below indexes both lists.
        ASSERT_EQ(walked.size(), ranked.size());
        for (size_t i = 0; i < ranked.size(); ++i) {
            EXPECT_EQ(walked[i].id, ranked[i].id) << "at rank " << i + 1;
            EXPECT_EQ(walked[i].tabs_per_step, tabs_per_step);
        }
        // Offsets count from 0, so offset 20 starts at rank 21.
        std::vector<BoardEntry> offset = storage->best(tabs_per_step, 20, 5);
        ASSERT_EQ(offset.size(), 5u);
        EXPECT_EQ(offset[0].id, ranked[20].id);
        EXPECT_TRUE(storage->after(ranked.back(), 5).empty());
    }
}

// The first schema, as an older board left its file: seeds, entries with
// their recordings and buckets, without speed settings or counts.
const char SQLITE_SCHEMA_1[] =
    "CREATE TABLE seeds (seed INTEGER PRIMARY KEY, issued_ms INTEGER NOT NULL, used_by INTEGER);"
    "CREATE INDEX seeds_issued ON seeds (issued_ms);"
    "CREATE TABLE entries (id INTEGER PRIMARY KEY, name TEXT NOT NULL, score INTEGER NOT NULL,"
    " tabs INTEGER NOT NULL, created_ms INTEGER NOT NULL, seed INTEGER NOT NULL UNIQUE);"
    "CREATE INDEX entries_rank ON entries (score DESC, id);"
    "CREATE TABLE recordings (entry INTEGER PRIMARY KEY REFERENCES entries (id),"
    " text TEXT NOT NULL);"
    "CREATE TABLE buckets (key TEXT PRIMARY KEY, tokens REAL NOT NULL,"
    " updated_ms INTEGER NOT NULL, full_ms INTEGER NOT NULL);"
    "CREATE INDEX buckets_full ON buckets (full_ms);"
    "PRAGMA user_version = 1;";
// The same tables in PostgreSQL's types, with the version kept in a table's row where SQLite uses
// its user_version.
const char POSTGRESQL_SCHEMA_1[] =
    "CREATE TABLE seeds (seed BIGINT PRIMARY KEY, issued_ms BIGINT NOT NULL, used_by BIGINT);"
    "CREATE INDEX seeds_issued ON seeds (issued_ms);"
    "CREATE TABLE entries (id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL, score BIGINT NOT NULL,"
    " tabs BIGINT NOT NULL, created_ms BIGINT NOT NULL, seed BIGINT NOT NULL UNIQUE);"
    "CREATE INDEX entries_rank ON entries (score DESC, id);"
    "CREATE TABLE recordings (entry BIGINT PRIMARY KEY REFERENCES entries (id),"
    " text TEXT NOT NULL);"
    "CREATE TABLE buckets (key TEXT PRIMARY KEY, tokens DOUBLE PRECISION NOT NULL,"
    " updated_ms BIGINT NOT NULL, full_ms BIGINT NOT NULL);"
    "CREATE INDEX buckets_full ON buckets (full_ms);"
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "INSERT INTO schema_version VALUES (1);";

TEST(BoardStorage, BringsAnOlderBoardsEntriesIntoTheCounts) {
    std::string data = make_temp_dir("storage");
    // An empty file is a valid SQLite database without tables, ready for the old schema.
    write_file(data + "/board.sqlite", "");
    {
        // The block closes this connection before the storage opens the same data.
        BoardDatabase db(data + "/board.sqlite");
        db.exec(db.postgresql() ? POSTGRESQL_SCHEMA_1 : SQLITE_SCHEMA_1);
        // Entries 1 and 3 tie at 300, so the ranks below also check that the lower id goes first.
        db.exec("INSERT INTO entries (id, name, score, tabs, created_ms, seed) VALUES"
                " (1, 'a', 300, 1, 0, 1), (2, 'b', 900, 1, 0, 2), (3, 'c', 300, 1, 0, 3),"
                " (4, 'd', 70000, 1, 0, 4)");
    }
    std::unique_ptr<BoardStorage> storage = open_storage(data);
    EXPECT_EQ(storage->count(DEFAULT_TABS_PER_STEP), 4);
    // Pairs of entry id and expected rank: 70000, 900, then the two 300s by id.
    const int64_t ranks[][2] = {{4, 1}, {2, 2}, {1, 3}, {3, 4}};
    for (const auto &[id, rank] : ranks) {
        EXPECT_EQ(storage->rank(id), rank) << "entry " << id;
        EXPECT_EQ(storage->entry(id)->tabs_per_step, DEFAULT_TABS_PER_STEP);
    }
    // Entries stored afterwards, and removed by hand, keep the counts true.
    ASSERT_TRUE(storage->issue_seed(5, 1800000000000));
    BoardEntry entry;
    entry.name = "e";
    entry.score = 900;
    entry.created_ms = 1800000000000;
    std::optional<int64_t> id = storage->store(entry, 5, "r");
    ASSERT_TRUE(id.has_value());
    // Its 900 ties with entry 2, which was there first, and 70000 leads both, so it ranks third.
    EXPECT_EQ(storage->rank(*id), 3);
    // Deletes through a second connection while the storage stays open, so the counts must follow
    // a change that none of its methods made.
    BoardDatabase(data + "/board.sqlite").exec("DELETE FROM entries WHERE id = 4");
    // Five entries less the one removed.
    EXPECT_EQ(storage->count(DEFAULT_TABS_PER_STEP), 4);
    EXPECT_EQ(storage->rank(*id), 2);
    // The order is now 900, 900, 300, 300, with entry 3 last.
    EXPECT_EQ(storage->rank(3), 4);
}

} // namespace
