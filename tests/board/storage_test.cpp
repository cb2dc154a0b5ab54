// The storage's own rules, on a real database, where HTTP cannot reach them:
// what happens to a seed once its row has been forgotten.
#include "board/storage.h"

#include "tests/board/board_server.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

namespace {

TEST(BoardStorage, NeverIssuesASeedAgainThatAnEntryUsed) {
    std::string data = make_temp_dir("storage");
    std::string postgresql = postgresql_for(data);
    std::unique_ptr<BoardStorage> storage = postgresql.empty()
                                                ? open_sqlite_storage(data + "/board.sqlite")
                                                : open_postgresql_storage(postgresql);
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
    EXPECT_EQ(storage->seed(77, start + 8 * day).state, SeedState::unknown);
    EXPECT_FALSE(storage->issue_seed(77, start + 8 * day));
    EXPECT_EQ(storage->count(DEFAULT_TABS_PER_STEP), 1);
}

} // namespace
