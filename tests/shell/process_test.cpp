// The game as a process: start-up, close requests and exit status.
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>

namespace {

const std::string zelvo = ZELVO_BINARY;

// A working directory with the game's artwork, as a player starting it from the repository has.
std::string directory_with_artwork() {
    std::string dir = make_temp_dir("play");
    EXPECT_EQ(symlink(ZELVO_SOURCE_DIR "/img", (dir + "/img").c_str()), 0);
    return dir;
}

TEST(Process, WithoutAUsableVideoDriverItReportsSdlsReasonAndReturnsZero) {
    std::string dir = make_temp_dir("novideo");
    ProcessResult r = run_process({zelvo}, dir, {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::regex_match(r.err, std::regex("Could not initialize SDL: [^\n]+\n")))
        << r.err;
}

TEST(Process, ACloseRequestEndsTheGameWithStatusZero) {
    std::string dir = directory_with_artwork();
    // SDL turns SIGTERM into a close request.
    ProcessResult r = run_process({zelvo, "ignored", "--arguments"}, dir,
                                  {"SDL_VIDEODRIVER=dummy"}, 1500);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("SDL Surface Created [0-9a-f]{6,16}\n"
                                                   "Successfully initalized\n"
                                                   "Quit called!\n")))
        << r.out;
}

} // namespace
