// scores.dat in trouble, with the built game as a process: files it may not
// read or write, links, special files, a file-size limit, a full disk, kills
// during the save. Whatever happens, the player's table survives, nothing is
// left behind, a failure is told in one line and the game ends as usual.
#include "tests/scores/scores_test_support.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <dirent.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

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
    bool as_root = false; // the game runs as root (only when the tests do)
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

uid_t owner_of(const std::string &path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st.st_uid;
}

gid_t group_of(const std::string &path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st.st_gid;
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

// True when the player may `how` (R_OK, X_OK) on `path`.
bool player_may(const std::string &path, int how) {
    Player p = player();
    pid_t pid = fork();
    if (pid == 0) {
        become(p);
        _exit(access(path.c_str(), how) == 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Why the player cannot reach `path`: the first folder on its way that does
// not let the player through, or empty when the way is open.
std::string closed_on_the_way(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (!player_may(folder, X_OK)) {
            struct stat st = {};
            stat(folder.c_str(), &st);
            char mode[8];
            snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            return folder + " (mode " + mode + ", owner uid " + std::to_string(st.st_uid) +
                   ") does not let the player through";
        }
    }
    return "";
}

// Lets others through a folder of the tests' own (made private by mkdtemp),
// so that the player reaches the folders below it.
void let_through(const char *path) {
    struct stat st;
    if (geteuid() == 0 && stat(path, &st) == 0 && st.st_uid == 0) {
        chmod(path, (st.st_mode & 07777) | 0011);
    }
}

// Copies the file `from` to `to` with the mode `mode`.
void copy_file(const std::string &from, const std::string &to, mode_t mode) {
    std::string bytes = read_file(from);
    ASSERT_FALSE(bytes.empty()) << "cannot read " << from;
    write_file(to, bytes);
    ASSERT_EQ(chmod(to.c_str(), mode), 0) << to;
}

class TableFileFaults : public FreshDir {
protected:
    void SetUp() override {
        FreshDir::SetUp();
        let_through(home_);
        let_through(dir_.c_str());
        install_game();
    }

    // The build and the source tree may lie in folders the player may not
    // enter (a clone in a private home folder), so the game, its pictures and
    // the sanitizer's suppressions are copied into the test's own folder.
    void install_game() {
        std::string home = dir_ + "/game";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((home + "/img").c_str(), 0755), 0);
        zelvo_ = home + "/Zelvo";
        copy_file(ZELVO_BINARY, zelvo_, 0755);
        DIR *img = opendir(ZELVO_SOURCE_DIR "/img");
        ASSERT_NE(img, nullptr) << ZELVO_SOURCE_DIR "/img: " << strerror(errno);
        while (dirent *e = readdir(img)) {
            std::string from = std::string(ZELVO_SOURCE_DIR "/img/") + e->d_name;
            if (S_ISREG(mode_of(from))) {
                copy_file(from, home + "/img/" + e->d_name, 0644);
            }
        }
        closedir(img);
        env_ = {"SDL_VIDEODRIVER=dummy"};
        // LeakSanitizer stops a game that cannot read its suppressions.
        const char *lsan = getenv("LSAN_OPTIONS");
        std::string options = lsan != nullptr ? lsan : "";
        const std::string key = "suppressions=";
        size_t at = options.find(key);
        if (at != std::string::npos) {
            size_t end = options.find(':', at);
            size_t from = at + key.size();
            std::string file = options.substr(from, end == std::string::npos ? end : end - from);
            copy_file(file, home + "/lsan.supp", 0644);
            options.replace(from, file.size(), home + "/lsan.supp");
            env_.push_back("LSAN_OPTIONS=" + options);
        }
        std::string closed = closed_on_the_way(zelvo_);
        ASSERT_EQ(closed, "") << "the player (uid " << player().uid << ") cannot start " << zelvo_;
    }

    // A fresh folder of the player's holding the artwork.
    std::string player_folder() {
        std::string dir = make_temp_dir("fault");
        EXPECT_FALSE(dir.empty());
        EXPECT_EQ(chmod(dir.c_str(), 0755), 0);
        give(dir);
        EXPECT_EQ(symlink((dir_ + "/game/img").c_str(), (dir + "/img").c_str()), 0);
        EXPECT_TRUE(player_may(dir + "/img/SmallNeon.png", R_OK))
            << "the player (uid " << player().uid << ") cannot read the pictures in " << dir << ": "
            << closed_on_the_way(dir + "/img/SmallNeon.png");
        return dir;
    }

    // Runs the game in `dir` as the player, or as root when `as_root`, after
    // `in_child`, and ends it with a close request once it is up; kills it
    // `kill_after_term_ms` later when that is not negative.
    ProcessResult play(const std::string &dir, const std::function<void()> &in_child,
                       int kill_after_term_ms = -1, bool as_root = false) {
        Player p = player();
        return run_process(
            {zelvo_}, dir, env_, TERM_WHEN_CAUGHT, 30,
            [&] {
                if (in_child) {
                    in_child();
                }
                if (!as_root) {
                    become(p);
                }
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
        ProcessResult r = play(dir, c.in_child, -1, c.as_root);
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

    std::string zelvo_;            // the game, where the player can start it
    std::vector<std::string> env_; // the game's environment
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

        {"someone else's table that the player may write (0666): rewritten in place, owner kept",
         [](const std::string &dir) {
             write_file(dir + "/scores.dat", previous());
             chmod((dir + "/scores.dat").c_str(), 0666);
         },
         nullptr, "scores.dat", SAVED, "",
         [](const std::string &dir) {
             EXPECT_EQ(owner_of(dir + "/scores.dat"), geteuid());
             EXPECT_EQ(mode_of(dir + "/scores.dat") & 07777, 0666u);
         }},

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

        {"leftovers of killed runs are cleared",
         [](const std::string &dir) {
             previous_table(dir + "/scores.dat");
             for (const char *suffix : {".0123abcd.tmp", ".ffffffff.tmp"}) {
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

// Root may write any file, but a save by root must not take the player's
// table from the player nor replace one the player made read-only.
TEST_F(TableFileFaults, RootSavesKeepThePlayersOwnerGroupAndReadOnlyMode) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a save by root needs the tests to run as root";
    }
    const FaultCase cases[] = {
        {"the player's table (0640), saved by root",
         [](const std::string &dir) {
             previous_table(dir + "/scores.dat");
             chmod((dir + "/scores.dat").c_str(), 0640);
         },
         nullptr, "scores.dat", SAVED, "",
         [](const std::string &dir) {
             EXPECT_EQ(owner_of(dir + "/scores.dat"), player().uid);
             EXPECT_EQ(group_of(dir + "/scores.dat"), player().gid);
             EXPECT_EQ(mode_of(dir + "/scores.dat") & 07777, 0640u);
         },
         true},
        {"the player's read-only table (0444): root leaves it alone",
         [](const std::string &dir) {
             previous_table(dir + "/scores.dat");
             chmod((dir + "/scores.dat").c_str(), 0444);
         },
         nullptr, "scores.dat", KEPT, save_failure("scores.dat", "Permission denied"),
         [](const std::string &dir) {
             EXPECT_EQ(owner_of(dir + "/scores.dat"), player().uid);
             EXPECT_EQ(mode_of(dir + "/scores.dat") & 07777, 0444u);
         },
         true},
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
