// A recording's file while the game goes on: what a reader who takes it
// before the end finds in it, and that the end still holds everything once.
#include "shell/record_file.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

TEST(RecordFile, WrittenNowItHoldsTheWholeFramesAndTheEndHoldsEveryLineOnce) {
    std::string dir = make_temp_dir("record");
    RecordFile file;
    ASSERT_EQ(file.create((dir + "/game.rep").c_str()), nullptr);
    file.text() = "head\n";
    file.write_out();

    // Each step: the frame's text, the clock when the next frame begins
    // (0: none begins), whether the reader takes the file then, and what
    // the file holds after the step.
    const struct {
        const char *text;
        Uint32 next_frame_at;
        bool written_now;
        const char *holds;
    } steps[] = {
        {"frame 1\n", 16, false, "head\n"},
        {"frame 2 begun\n", 0, true, "head\nframe 1\n"},
        {"frame 2 ended\n", 32, false, "head\nframe 1\n"},
        {"frame 3\n", 48, true, "head\nframe 1\nframe 2 begun\nframe 2 ended\nframe 3\n"},
        {"", 0, true, "head\nframe 1\nframe 2 begun\nframe 2 ended\nframe 3\n"},
        {"frame 4\n", 1100, false,
         "head\nframe 1\nframe 2 begun\nframe 2 ended\nframe 3\nframe 4\n"},
        {"frame 5 begun\n", 0, false,
         "head\nframe 1\nframe 2 begun\nframe 2 ended\nframe 3\nframe 4\n"},
    };
    file.frame_begins(0);
    for (const auto &step : steps) {
        file.text() += step.text;
        if (step.next_frame_at != 0) {
            file.frame_begins(step.next_frame_at);
        }
        if (step.written_now) {
            file.write_whole_frames();
        }
        EXPECT_EQ(read_file(file.written_path()), step.holds) << "after " << step.text;
    }
    ASSERT_EQ(file.finish("end\n"), nullptr);
    EXPECT_EQ(read_file(dir + "/game.rep"), std::string(steps[6].holds) + "frame 5 begun\nend\n");
}

// Something that came to stand at the recording's path while the game went
// on (here a folder) keeps the recording from its place: the game stays in
// the new file, whole, and the reason says where it is.
TEST(RecordFile, AGameThatCannotBePutInPlaceIsKeptInItsNewFile) {
    std::string dir = make_temp_dir("record");
    RecordFile file;
    ASSERT_EQ(file.create((dir + "/game.rep").c_str()), nullptr);
    file.text() = "head\nframe 1\n";
    file.write_out();
    ASSERT_EQ(mkdir((dir + "/game.rep").c_str(), 0755), 0);
    std::string kept = file.written_path();
    const char *problem = file.finish("end\n");
    ASSERT_NE(problem, nullptr);
    EXPECT_NE(std::string(problem).find("the game is kept in " + kept), std::string::npos)
        << problem;
    EXPECT_EQ(read_file(kept), "head\nframe 1\nend\n");
}

} // namespace
