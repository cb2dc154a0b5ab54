// The game as a process: start-up, close requests and exit status.
#include "tests/shell/programs.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

TEST(Process, WithoutAUsableVideoDriverItReportsSdlsReasonAndFailsWithStatusOne) {
    std::string dir = make_temp_dir("novideo");
    ProcessResult r = run_process({zelvo}, dir, {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << "a game that did not start must not report success";
    EXPECT_EQ(r.out, "");
    const std::string prefix = "Could not initialize SDL: ";
    EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << r.err;
    EXPECT_GT(r.err.size(), prefix.size() + 1) << "SDL's reason follows";
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

TEST(Process, ACloseRequestEndsTheGameWithStatusZero) {
    std::string dir = directory_with_artwork("play");
    // SDL turns SIGTERM into a close request; it is sent once SDL catches it,
    // however long a busy machine takes to get there.
    ProcessResult r = run_process({zelvo, "ignored", "--arguments"}, dir, {"SDL_VIDEODRIVER=dummy"},
                                  TERM_WHEN_CAUGHT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.signal, 0);
    // The display surface's address is printed in hexadecimal at full pointer width.
    const std::string created = "SDL Surface Created ";
    ASSERT_EQ(r.out.compare(0, created.size(), created), 0) << r.out;
    size_t end = r.out.find('\n');
    std::string address = r.out.substr(created.size(), end - created.size());
    EXPECT_EQ(address.find_first_not_of("0123456789abcdef"), std::string::npos) << address;
    EXPECT_GT(address.size(), 8u) << "a 64-bit heap address is wider than 32 bits: " << address;
    EXPECT_EQ(r.out.substr(end + 1), "Successfully initalized\nQuit called!\n");
    // Looking for pads, and finding none, adds nothing to what a run says.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir + "/scores.dat").size(), 2080u) << "the table is written at exit";
}

} // namespace
