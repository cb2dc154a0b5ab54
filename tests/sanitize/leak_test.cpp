// The sanitizer run sees the game's own leaks: a surface loaded into a
// KdImage and never freed fails a child process under the very leak
// suppressions every test runs with, while the same child that frees it passes.
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

// The child runs beside the artwork; the suppressions come with the
// environment CTest gives this test.
ProcessResult run_child(const char *mode) {
    std::string dir = make_temp_dir(mode);
    EXPECT_EQ(symlink(ZELVO_SOURCE_DIR "/img", (dir + "/img").c_str()), 0);
    return run_process({ZELVO_LEAK_CHILD, mode}, dir, {"SDL_VIDEODRIVER=dummy"});
}

TEST(Leaks, ASurfaceTheGameForgetsToFreeFailsTheRunAndIsNamed) {
    ProcessResult r = run_child("drop");
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos)
        << r.err;
    // The report traces the allocation back to the game's own loader.
    EXPECT_NE(r.err.find("KdImage::loadbmp"), std::string::npos) << r.err;
}

TEST(Leaks, TheSameChildFreeingItsSurfaceRunsClean) {
    for (const char *mode : {"free", "twice"}) {
        SCOPED_TRACE(mode); // "twice": a second picture loaded into the image frees the first
        ProcessResult r = run_child(mode);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
