// scores.dat: reading every shape of file, the exact bytes written, and a
// write that fails half way.
#include "scores/scores.h"
#include "tests/scores/scores_test_support.h"
#include "shell/save_file.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

// Random parts the next temporary names take, first first; the kernel's
// own numbers once they run out.
static std::vector<uint32_t> next_tags;

extern "C" int __real_getentropy(void *buffer, size_t size);

extern "C" int __wrap_getentropy(void *buffer, size_t size) {
    if (next_tags.empty() || size != sizeof(uint32_t)) {
        return __real_getentropy(buffer, size);
    }
    memcpy(buffer, &next_tags.front(), sizeof(uint32_t));
    next_tags.erase(next_tags.begin());
    return 0;
}

namespace {

using TableFile = FreshDir;

// A full file with a different name and score in every row.
std::string sample_file() {
    std::string f;
    const char *names[SCORE_ROWS] = {"ann", "bo", "cy", "dee", "ed", "flo", "gus", "hal"};
    for (int i = 0; i < SCORE_ROWS; ++i) {
        f += record(names[i], static_cast<uint32_t>(100 - i));
    }
    return f;
}

TEST_F(TableFile, MissingFileGivesTheDefaultTableAndWritesItAtOnce) {
    HighScores t;
    t.readfile();
    for (int i = 0; i < SCORE_ROWS; ++i) {
        EXPECT_STREQ(t.entries[i].name, "Unknown User") << "row " << i;
        EXPECT_EQ(t.entries[i].score, 0) << "row " << i;
        EXPECT_EQ(name_field(t.entries[i]), record("Unknown User", 0).substr(0, 256))
            << "row " << i << ": the rest of the name field is zero";
    }
    std::string written = read_file("scores.dat");
    ASSERT_EQ(written.size(), 2080u);
    EXPECT_EQ(written, default_file());
    EXPECT_EQ(listing(), "scores.dat") << "no temporary file is left behind";
}

TEST_F(TableFile, EmptyFileGivesEmptyRowsAndIsNotWrittenOnRead) {
    write_file("scores.dat", "");
    HighScores t;
    t.readfile();
    for (int i = 0; i < SCORE_ROWS; ++i) {
        EXPECT_EQ(name_field(t.entries[i]), std::string(256, '\0')) << "row " << i;
        EXPECT_EQ(t.entries[i].score, 0) << "row " << i;
    }
    EXPECT_EQ(read_file("scores.dat"), "");
    t.writefile();
    EXPECT_EQ(read_file("scores.dat"), std::string(2080, '\0'));
}

TEST_F(TableFile, ShortFilesKeepWhatWasReadAndZeroTheRest) {
    struct Case {
        size_t size;        // bytes kept of the file
        const char *row3;   // name of row 3 after reading
        int32_t row3_score; // score of row 3 after reading
    };
    // Row 3 is bytes 780 to 1039: its name field ends at 1035, its score at 1039.
    std::string full = sample_file();
    full.replace(3 * 260, 260, record("dee", 0x7F123456));
    const Case cases[] = {
        {780, "", 0},              // rows 0 to 2 whole, nothing of row 3
        {782, "de", 0},            // a name cut short
        {1037, "dee", 0x7F000000}, // one score byte read: it is the most significant
        {1038, "dee", 0x7F120000}, // two score bytes read
        {1039, "dee", 0x7F123400}, // three score bytes read
    };
    for (const Case &c : cases) {
        write_file("scores.dat", full.substr(0, c.size));
        HighScores t;
        t.readfile();
        EXPECT_STREQ(t.entries[0].name, "ann") << c.size << " bytes";
        EXPECT_EQ(t.entries[2].score, 98) << c.size << " bytes";
        EXPECT_STREQ(t.entries[3].name, c.row3) << c.size << " bytes";
        EXPECT_EQ(t.entries[3].score, c.row3_score) << c.size << " bytes";
        for (int i = 4; i < SCORE_ROWS; ++i) {
            EXPECT_EQ(t.entries[i].name[0], '\0') << c.size << " bytes, row " << i;
            EXPECT_EQ(t.entries[i].score, 0) << c.size << " bytes, row " << i;
        }
        EXPECT_EQ(read_file("scores.dat").size(), c.size) << "reading never writes";
    }
}

TEST_F(TableFile, LongFileIsReadToItsFirst2080BytesAndWrittenBackAt2080) {
    std::string full = sample_file();
    write_file("scores.dat", full + record("extra", 999) + "tail");
    HighScores t;
    t.readfile();
    EXPECT_STREQ(t.entries[7].name, "hal");
    EXPECT_EQ(t.entries[7].score, 93);
    t.writefile();
    EXPECT_EQ(read_file("scores.dat"), full);
}

TEST_F(TableFile, UnsortedAndDamagedFilesAreTakenAsTheyAre) {
    std::string f;
    const int32_t scores[SCORE_ROWS] = {5, 50, 0, 20, 70, 1, 3, 2};
    for (int i = 0; i < SCORE_ROWS; ++i) {
        f += record(i == 1 ? std::string(256, 'A') : "row" + std::to_string(i),
                    static_cast<uint32_t>(scores[i]));
    }
    write_file("scores.dat", f);
    HighScores t;
    t.readfile();
    for (int i = 0; i < SCORE_ROWS; ++i) {
        EXPECT_EQ(t.entries[i].score, scores[i]) << "row " << i << " stays in file order";
    }
    EXPECT_EQ(name_field(t.entries[1]), std::string(256, 'A')) << "no terminator added";
    t.writefile();
    EXPECT_EQ(read_file("scores.dat"), f) << "a damaged file is written back unchanged";
}

TEST_F(TableFile, ScoresAreStoredMostSignificantByteFirst) {
    struct Case {
        int32_t score;
        const char bytes[5];
    };
    const Case cases[] = {
        {600, "\x00\x00\x02\x58"},        {-2, "\xFF\xFF\xFF\xFE"},
        {0x01020304, "\x01\x02\x03\x04"}, {INT32_MAX, "\x7F\xFF\xFF\xFF"},
        {INT32_MIN, "\x80\x00\x00\x00"},
    };
    for (const Case &c : cases) {
        HighScores t;
        t.entries[1].score = c.score;
        unsigned char image[2080];
        t.to_bytes(image);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(image) + 260 + 256, 4),
                  std::string(c.bytes, 4))
            << c.score;

        // Read from a file and saved again by a run that stored nothing.
        std::string f = default_file();
        f.replace(260 + 256, 4, c.bytes, 4);
        write_file("scores.dat", f);
        HighScores back;
        back.readfile();
        EXPECT_EQ(back.entries[1].score, c.score);
        back.writefile();
        EXPECT_EQ(read_file("scores.dat"), f) << c.score;
    }
}

TEST_F(TableFile, BytesAfterANamesTerminatorAreWrittenAsTheFieldHoldsThem) {
    HighScores t;
    t.readfile();
    t.insert("Al", 5);
    ASSERT_STREQ(t.entries[0].name, "Al");
    t.writefile();
    std::string f = read_file("scores.dat");
    EXPECT_EQ(f.substr(0, 14), std::string("Al\0nown User\0\0", 14))
        << "the remains of the row the new name replaced stay in the file";
    EXPECT_EQ(f.substr(256, 4), std::string("\0\0\0\5", 4));

    HighScores back;
    back.readfile();
    EXPECT_EQ(name_field(back.entries[0]), name_field(t.entries[0]));
}

// Runs `body` in a forked copy of this process whose files may grow to at
// most `limit` bytes. SIGXFSZ keeps its default action, which ends the
// process, as a player's shell leaves it: the table code must not die of it.
// The child ends without saving this test binary's own table at exit.
ProcessResult with_file_size_limit(rlim_t limit, const std::function<void()> &body) {
    return run_forked(".", [&] {
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit lim = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) {
            _exit(99);
        }
        body();
        fflush(stdout);
        _exit(0);
    });
}

TEST_F(TableFile, WriteThatFailsHalfWayLeavesThePreviousFileWhole) {
    std::string before = sample_file();
    write_file("scores.dat", before);
    ProcessResult child = with_file_size_limit(1000, [] {
        HighScores t;
        t.readfile();
        t.insert("lost", 500);
        t.writefile();
        printf("went on\n");
    });
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "went on\n");
    EXPECT_EQ(child.err, "Couldn't save scores.dat: File too large\n");
    EXPECT_EQ(read_file("scores.dat"), before);
    EXPECT_EQ(listing(), "scores.dat") << "the unfinished file is removed";

    // The same write without the limit does replace the file.
    HighScores t;
    t.readfile();
    t.insert("kept", 500);
    t.writefile();
    std::string after = read_file("scores.dat");
    ASSERT_EQ(after.size(), 2080u);
    EXPECT_EQ(after.substr(0, 5), std::string("kept\0", 5));
    EXPECT_EQ(listing(), "scores.dat");
}

TEST_F(TableFile, FirstStartOnAFullDiskKeepsTheDefaultTableInMemoryOnly) {
    ProcessResult child = with_file_size_limit(1000, [] {
        HighScores t;
        t.readfile();
        for (const ScoreEntry &e : t.entries) {
            if (strcmp(e.name, "Unknown User") != 0 || e.score != 0) {
                _exit(1);
            }
        }
    });
    EXPECT_EQ(child.status, 0) << "the default table is used although it could not be written";
    EXPECT_EQ(child.err, "Couldn't save scores.dat: File too large\n");
    EXPECT_EQ(listing(), "") << "no partial scores.dat or temporary file";
}

// The table after `k` names called "row" with the scores 1 to k were stored
// into a table of eight "row" rows with no points.
std::string table_of(int k) {
    std::string f;
    for (int i = 0; i < SCORE_ROWS; ++i) {
        f += record("row", static_cast<uint32_t>(std::max(k - i, 0)));
    }
    return f;
}

TEST_F(TableFile, KillsDuringSavesLeaveOneWholeTableAndTheNextStartClearsUp) {
    write_file("scores.dat", table_of(0));
    std::mt19937 pick(2024);
    for (int round = 0; round < 40; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            // Stores one name after the other, each saved, until it is killed.
            HighScores t;
            t.readfile();
            for (int k = 1;; ++k) {
                t.insert("row", k);
                t.writefile();
            }
        }
        ASSERT_GT(pid, 0);
        usleep(pick() % 20000); // somewhere in the stream of saves
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::string f = read_file("scores.dat");
        ASSERT_EQ(f.size(), 2080u) << "round " << round;
        uint32_t k = static_cast<unsigned char>(f[256]) << 24 |
                     static_cast<unsigned char>(f[257]) << 16 |
                     static_cast<unsigned char>(f[258]) << 8 | static_cast<unsigned char>(f[259]);
        EXPECT_EQ(f, table_of(static_cast<int>(k))) << "round " << round << ": one whole save";
        write_file("scores.dat", table_of(0));
    }
    HighScores next;
    next.readfile();
    EXPECT_EQ(listing(), "scores.dat") << "the next start removes what the kills left";
}

// A process that makes a temporary file for scores.dat as a save does and
// holds it, as a save in progress would, until it is killed.
struct LiveWriter {
    pid_t pid = -1;
    std::string temp; // the name of its file

    // `in_child` runs in the new process first (a new namespace, say).
    explicit LiveWriter(const std::function<void()> &in_child = nullptr) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            if (in_child) {
                in_child();
            }
            std::string name;
            if (create_temp("scores.dat", ".tmp", name) < 0) {
                _exit(1);
            }
            // Its name, then it waits, its file open and locked.
            if (write(ready[1], name.data(), name.size()) < 0) {
                _exit(1);
            }
            close(ready[1]);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char buf[256];
        ssize_t n = read(ready[0], buf, sizeof buf);
        temp.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
        close(ready[0]);
    }
    ~LiveWriter() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST_F(TableFile, AStartRemovesExactlyTheTemporaryFilesThatNoWriterHolds) {
    write_file("scores.dat", sample_file());
    LiveWriter writer;
    ASSERT_FALSE(writer.temp.empty()) << "the writer made its file";
    const std::string dead = std::to_string(dead_pid());
    const std::string alive = std::to_string(writer.pid);
    struct Case {
        std::string name;
        bool link; // a symbolic link rather than a file
        bool removed;
    };
    const Case cases[] = {
        {"scores.dat." + dead + ".0123abcd.tmp", false, true},
        {"scores.dat." + dead + ".00000000.tmp", false, true},
        {"scores.dat." + dead + ".ffffffff.tmp", false, true},
        // The process lives, but holds no lock on this one: its id was reused.
        {"scores.dat." + alive + ".5eed5eed.tmp", false, true},
        {"scores.dat.2147483647.9abcdef0.tmp", false, true},
        {writer.temp, false, false},                           // still being written
        {"scores.dat." + dead + ".00000002.tmp", true, false}, // not what a save makes
        {"scores.dat." + dead + ".0123abcd.txt", false, false},
        {"scores.dat." + dead + ".tmp", false, false}, // no random part
        {"scores.dat." + dead + ".3.tmp", false, false},
        {"scores.dat." + dead + ".0123abc.tmp", false, false},
        {"scores.dat." + dead + ".0123abcde.tmp", false, false},
        {"scores.dat." + dead + ".0123ABCD.tmp", false, false},
        {"scores.dat." + dead + ".0123abcg.tmp", false, false},
        {"scores.dat." + dead + "0123abcd.tmp", false, false},
        {"scores.dat.1234.99999999999999999999999.0123abcd.tmp", false, false},
        {"scores.dat.5.4242.0123abcd.tmp", false, false}, // of "scores.dat.5"
        {"scores.dat.2147483648.0123abcd.tmp", false, false},
        {"scores.dat.05.0123abcd.tmp", false, false},
        {"scores.dat.0.0123abcd.tmp", false, false},
        {"scores.dat.-" + dead + ".0123abcd.tmp", false, false},
        {"scores.dat." + dead + ".0123abcd.tmp.tmp", false, false},
        {"scores.dat." + dead + ".0123abcd.unfinished", false, false},
        {"other.dat." + dead + ".0123abcd.tmp", false, false},
    };
    for (const Case &c : cases) {
        if (c.link) {
            ASSERT_EQ(symlink("scores.dat", c.name.c_str()), 0);
        } else if (c.name != writer.temp) {
            write_file(c.name, "partial");
        }
    }
    HighScores t;
    t.readfile();
    for (const Case &c : cases) {
        struct stat st;
        EXPECT_EQ(lstat(c.name.c_str(), &st) != 0, c.removed) << c.name;
    }
    EXPECT_EQ(read_file("scores.dat"), sample_file());
}

// The sweep asks the writer's lock, not its process id: a process id means
// nothing in another PID namespace (or on another machine sharing the
// folder), where the writer's id may be free or someone else's.
TEST_F(TableFile, AWriterInAnotherPidNamespaceKeepsItsTemporaryFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a second PID namespace needs root";
    }
    write_file("scores.dat", sample_file());
    LiveWriter writer;
    ASSERT_FALSE(writer.temp.empty()) << "the writer made its file";
    // The start runs in a new namespace, where the writer's id is unused.
    const pid_t writer_pid = writer.pid;
    ProcessResult start = run_forked(".", [writer_pid] {
        if (unshare(CLONE_NEWPID) != 0) {
            _exit(3);
        }
        pid_t inner = fork();
        if (inner == 0) {
            // Here the writer's id names no process at all.
            if (kill(writer_pid, 0) == 0 || errno != ESRCH) {
                fprintf(stderr, "process %d is seen in the new namespace\n", writer_pid);
                _exit(4);
            }
            HighScores t;
            t.readfile();
            _exit(0);
        }
        int status = -1;
        waitpid(inner, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
    });
    if (start.status == 3) {
        GTEST_SKIP() << "unshare(CLONE_NEWPID) is refused here";
    }
    EXPECT_EQ(start.status, 0) << start.err;
    struct stat st;
    EXPECT_EQ(lstat(writer.temp.c_str(), &st), 0) << writer.temp << " was removed under its writer";
}

// Whatever stands at the name a save picks for its new file is neither
// followed nor overwritten: the save takes another name.
TEST_F(TableFile, ALinkPlantedAtTheTemporaryNameIsLeftAloneAndAnotherNameTaken) {
    write_file("scores.dat", sample_file());
    write_file("victim", "precious");
    const std::string planted = temp_name("scores.dat", 0x5eed0001, ".tmp");
    ASSERT_EQ(symlink("victim", planted.c_str()), 0);
    HighScores t;
    t.readfile();
    t.insert("zed", 900);
    next_tags = {0x5eed0001, 0x5eed0002};
    t.writefile();
    EXPECT_TRUE(next_tags.empty()) << "a second name was tried";
    next_tags.clear();
    EXPECT_EQ(read_file("victim"), "precious");
    char target[64] = {};
    EXPECT_EQ(readlink(planted.c_str(), target, sizeof target - 1), 6) << "the link stays";
    std::string f = read_file("scores.dat");
    ASSERT_EQ(f.size(), 2080u);
    EXPECT_EQ(f.substr(0, 4), std::string("zed\0", 4));
    EXPECT_EQ(listing(), "scores.dat " + planted + " victim");
}

TEST_F(TableFile, StartScreenReadsAtConstructionAndWritesOnlyAtDestruction) {
    auto screen = std::make_unique<StartScreen>();
    EXPECT_EQ(read_file("scores.dat"), default_file()) << "created as soon as the screen exists";
    EXPECT_EQ(screen->menuindex, 0);
    EXPECT_EQ(screen->optlines, 10);
    EXPECT_EQ(screen->optwindowed, 1);
    EXPECT_EQ(screen->optindex, 0);
    EXPECT_EQ(screen->cursorx, 0);
    EXPECT_EQ(screen->cursory, 0);
    EXPECT_FALSE(screen->scores.entering);
    EXPECT_EQ(screen->scores.namelen, 0);
    EXPECT_STREQ(screen->scores.name, "");
    EXPECT_EQ(screen->scores.newscore, 0);

    screen->scores.insert("winner", 42);
    EXPECT_EQ(read_file("scores.dat"), default_file()) << "an entry reaches the file at exit";
    screen.reset();
    std::string f = read_file("scores.dat");
    ASSERT_EQ(f.size(), 2080u);
    EXPECT_EQ(f.substr(0, 7), std::string("winner\0", 7));
    EXPECT_EQ(f.substr(256, 4), std::string("\0\0\0\x2A", 4));
}

TEST_F(TableFile, StartScreenOverAnEmptyFileWritesAFullTableAtExit) {
    write_file("scores.dat", "");
    {
        StartScreen screen;
        EXPECT_EQ(screen.scores.entries[0].name[0], '\0');
        EXPECT_EQ(read_file("scores.dat"), "");
    }
    EXPECT_EQ(read_file("scores.dat"), std::string(2080, '\0'));
}

TEST_F(TableFile, RewritingKeepsTheFilesPermissions) {
    write_file("scores.dat", default_file());
    ASSERT_EQ(chmod("scores.dat", 0604), 0);
    HighScores t;
    t.readfile();
    t.writefile();
    struct stat st;
    ASSERT_EQ(stat("scores.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

} // namespace
