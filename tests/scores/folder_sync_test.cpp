// The sync of the folder after a save's rename, through a seam on fsync
// (test_scores is linked with --wrap=fsync): a failure is told, a file system
// that cannot sync folders at all is not.
#include "scores/scores.h"
#include "tests/scores/scores_test_support.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace {

// When not 0, fsync of a folder fails with this error.
int folder_sync_error = 0;

} // namespace

extern "C" int __real_fsync(int fd);

extern "C" int __wrap_fsync(int fd) {
    struct stat st;
    if (folder_sync_error != 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = folder_sync_error;
        return -1;
    }
    return __real_fsync(fd);
}

namespace {

using FolderSync = FreshDir;

TEST_F(FolderSync, AFailedSyncOfTheFolderIsToldOnceAndTheNameIsNotStoredTwice) {
    struct Case {
        int error;
        const char *err; // standard error of the run
    };
    const Case cases[] = {
        {EIO, "Couldn't save scores.dat: its folder could not be synced (Input/output error)\n"},
        {EINVAL, ""}, // the file system cannot sync a folder
    };
    for (const Case &c : cases) {
        write_file("scores.dat", default_file());
        ProcessResult run = run_forked(".", [&] {
            HighScores t;
            t.readfile();
            folder_sync_error = c.error;
            t.insert("alice", 500);
            t.writefile();
            folder_sync_error = 0;
            t.writefile();
            _exit(0);
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.err) << c.error;
        std::string f = read_file("scores.dat");
        ASSERT_EQ(f.size(), 2080u);
        EXPECT_EQ(f.substr(0, 6), std::string("alice\0", 6)) << "the new file is in place";
        EXPECT_EQ(f.substr(260, 13), std::string("Unknown User\0", 13))
            << "the next save does not store the name again";
    }
}

} // namespace
