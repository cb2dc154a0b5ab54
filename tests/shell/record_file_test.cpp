// A recording's file while the game goes on: what a reader who takes it
// before the end finds in it, and that the end still holds everything once.
#include "shell/record_file.h"
#include "shell/replay_file.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

// The records a file holds now, read as a replay reads it.
Replay held(const std::string &path, bool &ok) {
    Replay replay;
    size_t code = 0;
    const char *problem = replay_compact_parse(read_file(path), replay, code);
    ok = problem == nullptr;
    EXPECT_EQ(problem, nullptr) << "at code " << code;
    return replay;
}

const unsigned char TABLE[REPLAY_TABLE_BYTES] = {'A', 'n', 'n'};

TEST(RecordFile, WrittenNowItHoldsTheWholeFramesAndTheEndHoldsEveryRecordOnce) {
    std::string dir = make_temp_dir("record");
    RecordFile file;
    ASSERT_EQ(file.create((dir + "/game.rep").c_str()), nullptr);
    file.add({1797323181, 0, ReplayRecord::TIME});
    file.head(77, TABLE);
    bool ok = false;
    EXPECT_EQ(held(file.written_path(), ok).records.size(), 1u) << "the start goes out at once";

    // Each step: the frame whose two clock readings are noted (0: none), the
    // clock when the next frame begins (0: none begins), whether the reader
    // takes the file then, and how many records the file holds after it.
    const struct {
        uint32_t frame;
        Uint32 next_frame_at;
        bool written_now;
        size_t holds;
    } steps[] = {
        {1, 16, false, 1}, {2, 0, true, 5},     {0, 32, false, 5}, {3, 48, true, 7},
        {0, 0, true, 7},   {4, 1100, false, 9}, {5, 0, false, 9},
    };
    file.frame_begins(0);
    Uint32 clock = 0;
    for (const auto &step : steps) {
        if (step.frame != 0) {
            file.add({clock, step.frame, ReplayRecord::TICKS});
            file.add({clock + 1, step.frame, ReplayRecord::TICKS});
            clock += 16;
        }
        if (step.next_frame_at != 0) {
            file.frame_begins(step.next_frame_at);
        }
        if (step.written_now) {
            file.write_whole_frames();
        }
        Replay now = held(file.written_path(), ok);
        EXPECT_EQ(now.records.size(), step.holds) << "after frame " << step.frame;
        EXPECT_FALSE(now.finished);
    }
    std::string flushed = file.written_path();
    ASSERT_EQ(file.finish(6, 0x1234), nullptr);
    Replay whole = held(dir + "/game.rep", ok);
    ASSERT_TRUE(ok);
    // The ended game is its content compressed again in one go, without the
    // blocks of each write; the flushed file is gone.
    std::string finished = read_file(dir + "/game.rep");
    std::string content;
    ASSERT_EQ(compact_content(finished, content), nullptr);
    std::string once = COMPACT_MAGIC;
    CompactDeflate stream;
    ASSERT_TRUE(stream.put(content, once, true));
    EXPECT_EQ(finished, once);
    struct stat st;
    EXPECT_NE(stat(flushed.c_str(), &st), 0) << flushed;
    EXPECT_TRUE(whole.finished);
    EXPECT_EQ(whole.seed, 77u);
    EXPECT_EQ(whole.table[2], 'n');
    EXPECT_EQ(whole.frames, 6u);
    EXPECT_EQ(whole.table_digest, 0x1234u);
    ASSERT_EQ(whole.records.size(), 11u);
    for (size_t i = 1; i < whole.records.size(); ++i) {
        EXPECT_EQ(whole.records[i].frame, (i + 1) / 2) << i;
        EXPECT_EQ(whole.records[i].value, (i - 1) / 2 * 16 + (i - 1) % 2) << i;
    }
}

// Something that came to stand at the recording's path while the game went
// on (here a folder) keeps the recording from its place: the game stays in
// the new file, whole, and the reason says where it is.
TEST(RecordFile, AGameThatCannotBePutInPlaceIsKeptInItsNewFile) {
    std::string dir = make_temp_dir("record");
    RecordFile file;
    ASSERT_EQ(file.create((dir + "/game.rep").c_str()), nullptr);
    file.head(5, TABLE);
    file.add({20, 1, ReplayRecord::TICKS});
    ASSERT_EQ(mkdir((dir + "/game.rep").c_str(), 0755), 0);
    std::string kept = file.written_path();
    const char *problem = file.finish(1, 9);
    ASSERT_NE(problem, nullptr);
    EXPECT_NE(std::string(problem).find("the game is kept in " + kept), std::string::npos)
        << problem;
    bool ok = false;
    Replay whole = held(kept, ok);
    EXPECT_TRUE(whole.finished);
    ASSERT_EQ(whole.records.size(), 1u);
    EXPECT_EQ(whole.records[0].value, 20u);
}

} // namespace
