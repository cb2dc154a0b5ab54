// scores.dat in trouble, with the built game as a process: files it may not
// read or write, links, special files, a file-size limit, a full disk, kills
// during the save. Whatever happens, the player's table survives, nothing is
// left behind, a failure is told in one line and the game ends as usual.
#include "tests/scores/scores_test_support.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string zelvo = ZELVO_BINARY;

// Who the game runs as. Root reads and writes past every permission, so when
// the tests run as root the game runs as "nobody", like a player would.
struct Player {
    uid_t uid;
    gid_t gid;
};

Player player() {
    if (geteuid() != 0) {
        return {geteuid(), getegid()};
    }
    const passwd *pw = getpwnam("nobody");
    return pw != nullptr ? Player{pw->pw_uid, pw->pw_gid} : Player{65534, 65534};
}

// Hands `path` (not what it links to) to the player.
void give(const std::string &path) {
    if (geteuid() == 0) {
        Player p = player();
        ASSERT_EQ(lchown(path.c_str(), p.uid, p.gid), 0) << path << ": " << strerror(errno);
    }
}

// In the game's child, after any set-up that needs root: become the player.
void become(Player p) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(p.gid) != 0 || setuid(p.uid) != 0)) {
        _exit(126);
    }
}

// In the game's child: files may grow to `bytes`, and SIGXFSZ has its default
// action (the end of the process) as a player's shell leaves it.
void limit_file_size(rlim_t bytes) {
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit lim = {bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) {
        _exit(125);
    }
}

// The table in scores.dat before a run: eight named rows and a few bytes
// more, so that a save (always 2080 bytes) can be told from a file left alone.
std::string previous() {
    std::string f;
    const char *names[SCORE_ROWS] = {"ann", "bo", "cy", "dee", "ed", "flo", "gus", "hal"};
    for (int i = 0; i < SCORE_ROWS; ++i) {
        f += record(names[i], static_cast<uint32_t>(900 - 100 * i));
    }
    return f + "tail";
}

// The first line the game prints for a table file it cannot read.
std::string read_failure(const std::string &reason) {
    return "Couldn't read scores.dat: " + reason +
           "; playing with the default table and leaving the file as it is\n";
}

// The line the game prints for every save that fails.
std::string save_failure(const std::string &file, const std::string &reason) {
    return "Couldn't save " + file + ": " + reason + "\n";
}

// What the table file holds after the run.
enum Outcome {
    KEPT,    // the previous file, byte for byte
    SAVED,   // the previous table, saved again: its first 2080 bytes
    DEFAULT, // the table of a first start
    NONE,    // no file there at all
    OTHER,   // not a table file; the case looks at it itself
};

struct FaultCase {
    const char *what;
    std::function<void(const std::string &dir)> prepare; // as root, before the start
    std::function<void()> in_child; // in the game's process, as root, before it starts
    const char *table;              // the file judged, relative to the folder
    Outcome outcome;
    std::string err;                                   // all of standard error
    std::function<void(const std::string &dir)> check; // more to look at, if anything
};

// Writes the previous table to `path` and hands it to the player.
void previous_table(const std::string &path) {
    write_file(path, previous());
    give(path);
}

// A folder of the player's with a sub-folder "keep".
void keep_folder(const std::string &dir) {
    ASSERT_EQ(mkdir((dir + "/keep").c_str(), 0755), 0);
    give(dir + "/keep");
}

mode_t mode_of(const std::string &path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st.st_mode;
}

std::string link_of(const std::string &path) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n < 0 ? "(not a link)" : std::string(target, n);
}

// Regular files in `dir` whose names end in ".tmp": what a save leaves behind.
std::string strays(const std::string &dir) {
    std::string found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
                S_ISREG(mode_of(dir + "/" + name))) {
                found += name + " ";
            }
        }
        closedir(d);
    }
    return found;
}

// True when the player can read `path`, which the game reaches by its full
// path as it finds its pictures.
bool player_reads(const std::string &path) {
    Player p = player();
    pid_t pid = fork();
    if (pid == 0) {
        become(p);
        _exit(access(path.c_str(), R_OK) == 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Lets others through a folder of the tests' own (made private by mkdtemp),
// so that the player reaches the folders below it.
void let_through(const char *path) {
    struct stat st;
    if (geteuid() == 0 && stat(path, &st) == 0 && st.st_uid == 0) {
        chmod(path, (st.st_mode & 07777) | 0011);
    }
}

class TableFileFaults : public FreshDir {
protected:
    void SetUp() override {
        FreshDir::SetUp();
        let_through(home_);
        let_through(dir_.c_str());
    }

    // A fresh folder of the player's holding the artwork.
    std::string player_folder() {
        std::string dir = make_temp_dir("fault");
        EXPECT_FALSE(dir.empty());
        EXPECT_EQ(chmod(dir.c_str(), 0755), 0);
        give(dir);
        EXPECT_EQ(symlink(ZELVO_SOURCE_DIR "/img", (dir + "/img").c_str()), 0);
        EXPECT_TRUE(player_reads(dir + "/img/SmallNeon.png"))
            << "the player (uid " << player().uid << ") cannot reach " << dir
            << ": the folders above it must let others through";
        return dir;
    }

    // Runs the game as the player in `dir`, after `in_child`, and ends it with
    // a close request once it is up; kills it `kill_after_term_ms` later when
    // that is not negative.
    static ProcessResult play(const std::string &dir, const std::function<void()> &in_child,
                              int kill_after_term_ms = -1) {
        Player p = player();
        return run_process(
            {zelvo}, dir, {"SDL_VIDEODRIVER=dummy"}, TERM_WHEN_CAUGHT, 30,
            [&] {
                if (in_child) {
                    in_child();
                }
                become(p);
            },
            kill_after_term_ms);
    }

    // Runs the game with the case's set-up and judges what it left.
    void run_case(const FaultCase &c) {
        SCOPED_TRACE(c.what);
        std::string dir = player_folder();
        if (c.prepare) {
            c.prepare(dir);
        }
        ProcessResult r = play(dir, c.in_child);
        chmod(dir.c_str(), 0755); // a read-only folder must not outlive the test

        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string quit = "Quit called!\n";
        EXPECT_TRUE(r.out.size() >= quit.size() &&
                    r.out.compare(r.out.size() - quit.size(), quit.size(), quit) == 0)
            << "standard output ends with the close request: " << r.out;
        EXPECT_EQ(r.err, c.err);

        std::string table = dir + "/" + c.table;
        struct stat st;
        switch (c.outcome) {
        case KEPT:
            EXPECT_EQ(read_file(table), previous()) << "the previous file is untouched";
            break;
        case SAVED:
            EXPECT_EQ(read_file(table), previous().substr(0, 2080)) << "the table was saved";
            break;
        case DEFAULT:
            EXPECT_EQ(read_file(table), default_file());
            break;
        case NONE:
            EXPECT_NE(lstat(table.c_str(), &st), 0) << "no table file is made";
            break;
        case OTHER:
            break;
        }
        EXPECT_EQ(strays(dir), "");
        EXPECT_EQ(strays(dir + "/keep"), "");
        if (c.check) {
            c.check(dir);
        }
    }
};

TEST_F(TableFileFaults, TheTableFileSurvivesWhatTheGameCannotDo) {
    const std::string denied = "Permission denied";
    const std::string too_large = "File too large";
    const FaultCase cases[] = {
        {"a file the player may not read (mode 000, someone else's)",
         [](const std::string &dir) {
             write_file(dir + "/scores.dat", previous());
             chmod((dir + "/scores.dat").c_str(), 0);
         },
         nullptr, "scores.dat", OTHER, read_failure(denied),
         [](const std::string &dir) {
             std::string table = dir + "/scores.dat";
             EXPECT_EQ(mode_of(table) & 07777, 0u);
             chmod(table.c_str(), 0600); // so that a test run by its owner can look
             EXPECT_EQ(read_file(table), previous()) << "the previous file is untouched";
         }},

        {"a read-only file (0444)",
         [](const std::string &dir) {
             previous_table(dir + "/scores.dat");
             chmod((dir + "/scores.dat").c_str(), 0444);
         },
         nullptr, "scores.dat", KEPT, save_failure("scores.dat", denied),
         [](const std::string &dir) { EXPECT_EQ(mode_of(dir + "/scores.dat") & 07777, 0444u); }},

        {"a read-only folder with a writable file: rewritten in place",
         [](const std::string &dir) {
             previous_table(dir + "/scores.dat");
             chmod(dir.c_str(), 0555);
         },
         nullptr, "scores.dat", SAVED, "", nullptr},

        {"a read-only folder without a file: both saves fail",
         [](const std::string &dir) { chmod(dir.c_str(), 0555); }, nullptr, "scores.dat", NONE,
         save_failure("scores.dat", denied) + save_failure("scores.dat", denied), nullptr},

        {"a symbolic link: saved through to its target",
         [](const std::string &dir) {
             keep_folder(dir);
             previous_table(dir + "/keep/table.dat");
             symlink("keep/table.dat", (dir + "/scores.dat").c_str());
         },
         nullptr, "keep/table.dat", SAVED, "",
         [](const std::string &dir) { EXPECT_EQ(link_of(dir + "/scores.dat"), "keep/table.dat"); }},

        {"a dangling symbolic link: the first table goes to its target",
         [](const std::string &dir) {
             keep_folder(dir);
             symlink("keep/new.dat", (dir + "/scores.dat").c_str());
         },
         nullptr, "keep/new.dat", DEFAULT, "",
         [](const std::string &dir) { EXPECT_EQ(link_of(dir + "/scores.dat"), "keep/new.dat"); }},

        {"a link to a device",
         [](const std::string &dir) { symlink("/dev/zero", (dir + "/scores.dat").c_str()); },
         nullptr, "scores.dat", OTHER, read_failure("not a regular file"),
         [](const std::string &dir) { EXPECT_EQ(link_of(dir + "/scores.dat"), "/dev/zero"); }},

        {"a FIFO: the start does not wait for a writer",
         [](const std::string &dir) { ASSERT_EQ(mkfifo((dir + "/scores.dat").c_str(), 0666), 0); },
         nullptr, "scores.dat", OTHER, read_failure("not a regular file"),
         [](const std::string &dir) { EXPECT_TRUE(S_ISFIFO(mode_of(dir + "/scores.dat"))); }},

        {"a directory",
         [](const std::string &dir) {
             ASSERT_EQ(mkdir((dir + "/scores.dat").c_str(), 0755), 0);
             give(dir + "/scores.dat");
         },
         nullptr, "scores.dat", OTHER, read_failure("Is a directory"),
         [](const std::string &dir) {
             EXPECT_TRUE(S_ISDIR(mode_of(dir + "/scores.dat")));
             EXPECT_EQ(rmdir((dir + "/scores.dat").c_str()), 0) << "still empty";
         }},

        {"a symbolic link planted at the temporary file's name",
         [](const std::string &dir) {
             previous_table(dir + "/scores.dat");
             write_file(dir + "/victim", "precious");
             give(dir + "/victim");
             chmod((dir + "/victim").c_str(), 0600);
         },
         [] {
             std::string name = "scores.dat." + std::to_string(getpid()) + ".tmp";
             if (symlink("victim", name.c_str()) != 0) {
                 _exit(124);
             }
         },
         "scores.dat", SAVED, "",
         [](const std::string &dir) {
             EXPECT_EQ(read_file(dir + "/victim"), "precious");
             EXPECT_EQ(mode_of(dir + "/victim") & 07777, 0600u);
             EXPECT_TRUE(S_ISREG(mode_of(dir + "/scores.dat"))) << "not the planted link";
             std::string planted;
             if (DIR *d = opendir(dir.c_str())) {
                 while (dirent *e = readdir(d)) {
                     if (link_of(dir + "/" + e->d_name) == "victim") {
                         planted += e->d_name;
                     }
                 }
                 closedir(d);
             }
             EXPECT_NE(planted.find(".tmp"), std::string::npos) << "the planted link stays";
         }},

        {"leftovers of killed runs are cleared",
         [](const std::string &dir) {
             previous_table(dir + "/scores.dat");
             for (const char *suffix : {".tmp", ".3.tmp"}) {
                 std::string stale = dir + "/scores.dat." + std::to_string(dead_pid()) + suffix;
                 write_file(stale, previous().substr(0, 1000));
                 give(stale);
             }
         },
         nullptr, "scores.dat", SAVED, "", nullptr},

        {"a file-size limit on a first start", nullptr, [] { limit_file_size(1000); }, "scores.dat",
         NONE, save_failure("scores.dat", too_large) + save_failure("scores.dat", too_large),
         nullptr},

        {"a file-size limit with a table",
         [](const std::string &dir) { previous_table(dir + "/scores.dat"); },
         [] { limit_file_size(1000); }, "scores.dat", KEPT, save_failure("scores.dat", too_large),
         nullptr},
    };
    for (const FaultCase &c : cases) {
        run_case(c);
    }
}

// The game is killed at moments spread over its way out, the save among
// them: each time the file holds one whole table, and the next run leaves no
// temporary file behind.
TEST_F(TableFileFaults, KillsOnTheWayOutLeaveAWholeTableAndNoLeftovers) {
    std::string dir = player_folder();
    previous_table(dir + "/scores.dat");
    const std::string saved = previous().substr(0, 2080);
    std::mt19937 pick(77);
    for (int round = 0; round < 12; ++round) {
        play(dir, nullptr, static_cast<int>(pick() % 60));
        std::string f = read_file(dir + "/scores.dat");
        EXPECT_TRUE(f == previous() || f == saved)
            << "round " << round << ": " << f.size() << " bytes";
    }
    ProcessResult r = play(dir, nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir + "/scores.dat"), saved);
    EXPECT_EQ(strays(dir), "");
}

// A small file system of its own, filled up, needs root to mount (in a mount
// namespace of this test process, so nothing outside it sees the mount).
TEST_F(TableFileFaults, AFullFileSystemKeepsThePreviousTable) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system to fill needs root";
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        GTEST_SKIP() << "no mount namespace here: " << strerror(errno);
    }
    std::string disk = make_temp_dir("disk");
    if (mount("zelvo-full", disk.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here: " << strerror(errno);
    }
    // The case's folder is made in the working directory.
    ASSERT_EQ(chdir(disk.c_str()), 0);
    run_case({"a full file system",
              [](const std::string &dir) {
                  previous_table(dir + "/scores.dat");
                  // Whatever room is left goes to a filler file.
                  std::string filler(4096, 'f');
                  FILE *f = fopen((dir + "/filler").c_str(), "wb");
                  ASSERT_NE(f, nullptr);
                  while (fwrite(filler.data(), 1, filler.size(), f) == filler.size() &&
                         fflush(f) == 0) {
                  }
                  fclose(f);
              },
              nullptr, "scores.dat", KEPT, save_failure("scores.dat", "No space left on device"),
              nullptr});
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_EQ(umount2(disk.c_str(), MNT_DETACH), 0);
}

} // namespace
