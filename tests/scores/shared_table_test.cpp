// Two games on one scores.dat, each a process of its own that reads the table
// at its start, stores names as a player types them and saves at its end as
// the game does: what one game stored is never lost by the other's saves.
#include "game/game.h"
#include "scores/scores.h"
#include "tests/scores/scores_test_support.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Set, every lock on a folder fails as on a file system without locks; the
// game processes are forked with it. Files keep their locks.
bool fail_folder_locks = false;

extern "C" int __real_flock(int fd, int operation);

extern "C" int __wrap_flock(int fd, int operation) {
    struct stat st;
    if (fail_folder_locks && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = ENOLCK;
        return -1;
    }
    return __real_flock(fd, operation);
}

namespace {

// What a game does next.
enum Action : char {
    START = 's', // reads the table, as the game does before its first frame
    STORE = 'n', // ends a game with `score` points and types `name`, then Return
    EXIT = 'x',  // ends the process the way the game ends: the table is saved on the way out
};

struct Step {
    char game; // 'A' or 'B'
    Action action;
    const char *name = ""; // for STORE
    int score = 0;         // for STORE
};

// A game in a process of its own, in `dir`, told what to do one step at a
// time so that the order of two games' steps is fixed, not left to timing.
class GameProcess {
public:
    GameProcess(const std::string &dir, const std::string &err_file) {
        int down[2];
        int up[2];
        if (pipe(down) != 0 || pipe(up) != 0) {
            return;
        }
        fflush(nullptr); // nothing buffered here is printed twice
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || chdir(dir.c_str()) != 0) {
                _exit(127);
            }
            dup2(err, 2);
            serve(down[0], up[1]);
        }
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }

    ~GameProcess() { finish(); }

    // Sends one step and waits until the game has done it.
    void run(const Step &step) {
        char command[300];
        int n = snprintf(command, sizeof command, "%c %d %s\n", step.action, step.score,
                         step.name != nullptr ? step.name : "");
        ASSERT_EQ(write(to_, command, n), n);
        // A step is done when the game says so; the exit, when the process is gone.
        char done = 0;
        if (step.action == EXIT) {
            EXPECT_EQ(read(from_, &done, 1), 0);
            EXPECT_EQ(finish(), 0) << "the exit status";
        } else {
            ASSERT_EQ(read(from_, &done, 1), 1) << "the game ended during '" << step.action << "'";
        }
    }

    // Waits for the process to end; returns its exit status.
    int finish() {
        if (pid_ <= 0) {
            return status_;
        }
        close(to_);
        close(from_);
        int wstatus = 0;
        waitpid(pid_, &wstatus, 0);
        pid_ = -1;
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        return status_;
    }

private:
    // The game's side: one line per step, one byte back when it is done.
    [[noreturn]] static void serve(int in, int out) {
        FILE *steps = fdopen(in, "r");
        char action = 0;
        int score = 0;
        char name[256] = {};
        while (steps != nullptr && fscanf(steps, " %c %d", &action, &score) == 2) {
            if (fgets(name, sizeof name, steps) == nullptr) {
                break;
            }
            name[strcspn(name, "\n")] = '\0';
            HighScores &table = pstart.scores;
            switch (action) {
            case START:
                table.readfile();
                table.entering = false;
                break;
            case STORE:
                game.matrix.score = score;
                gameover();
                // The name follows one blank.
                for (const char *c = name[0] == ' ' ? name + 1 : name; *c != '\0'; ++c) {
                    highscores_key(*c);
                }
                highscores_key(SDLK_RETURN);
                break;
            case EXIT:
                // The globals are destroyed as at the end of a run: the table is saved.
                exit(0);
            }
            if (write(out, "y", 1) != 1) {
                _exit(126);
            }
        }
        _exit(125);
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int status_ = -1;
};

// The table both games find: eight rows "r0" to "r7" with 80 down to 10 points.
std::string first_table() {
    std::string f;
    for (int i = 0; i < SCORE_ROWS; ++i) {
        f += record("r" + std::to_string(i), static_cast<uint32_t>(80 - 10 * i));
    }
    return f;
}

// The rows of a table file as "name points" lines, for messages that show the whole table.
std::string rows_of(const std::string &file) {
    if (file.size() != SCORE_ROWS * 260u) {
        return "a file of " + std::to_string(file.size()) + " bytes";
    }
    std::string rows;
    for (int i = 0; i < SCORE_ROWS; ++i) {
        const unsigned char *r = reinterpret_cast<const unsigned char *>(file.data()) + 260 * i;
        int32_t score = static_cast<int32_t>(static_cast<uint32_t>(r[256]) << 24 |
                                             static_cast<uint32_t>(r[257]) << 16 |
                                             static_cast<uint32_t>(r[258]) << 8 | r[259]);
        rows +=
            std::string(reinterpret_cast<const char *>(r), strnlen(file.data() + 260 * i, 256)) +
            " " + std::to_string(score) + "\n";
    }
    return rows;
}

class SharedTable : public FreshDir {
protected:
    // Runs two games through `steps` in a folder holding `table`; returns
    // the table file they leave. Both must end with status 0, silently.
    std::string play(const std::string &table, const std::vector<Step> &steps) {
        std::string dir = make_temp_dir("shared");
        write_file(dir + "/scores.dat", table);
        GameProcess a(dir, dir_ + "/a.err");
        GameProcess b(dir, dir_ + "/b.err");
        for (const Step &s : steps) {
            (s.game == 'A' ? a : b).run(s);
        }
        EXPECT_EQ(a.finish(), 0);
        EXPECT_EQ(b.finish(), 0);
        EXPECT_EQ(read_file(dir_ + "/a.err"), "") << "game A";
        EXPECT_EQ(read_file(dir_ + "/b.err"), "") << "game B";
        return read_file(dir + "/scores.dat");
    }
};

TEST_F(SharedTable, NamesStoredByEitherGameSurviveTheOthersSaves) {
    struct Case {
        const char *what;
        std::vector<Step> steps;
        const char *rows; // the table file afterwards
    };
    const Case cases[] = {
        {"A stores, then B, started before, exits without storing",
         {{'A', START}, {'B', START}, {'A', STORE, "alice", 500}, {'B', EXIT}, {'A', EXIT}},
         "alice 500\nr0 80\nr1 70\nr2 60\nr3 50\nr4 40\nr5 30\nr6 20\n"},
        {"a game that stored nothing exits last",
         {{'A', START}, {'B', START}, {'A', STORE, "alice", 500}, {'A', EXIT}, {'B', EXIT}},
         "alice 500\nr0 80\nr1 70\nr2 60\nr3 50\nr4 40\nr5 30\nr6 20\n"},
        {"both store",
         {{'A', START},
          {'B', START},
          {'A', STORE, "alice", 500},
          {'B', STORE, "bob", 700},
          {'B', EXIT},
          {'A', EXIT}},
         "bob 700\nalice 500\nr0 80\nr1 70\nr2 60\nr3 50\nr4 40\nr5 30\n"},
        {"B stores a lower score",
         {{'A', START},
          {'B', START},
          {'A', STORE, "alice", 500},
          {'B', STORE, "bob", 300},
          {'A', EXIT},
          {'B', EXIT}},
         "alice 500\nbob 300\nr0 80\nr1 70\nr2 60\nr3 50\nr4 40\nr5 30\n"},
        {"equal scores: the name stored first stays above",
         {{'A', START},
          {'B', START},
          {'B', STORE, "bob", 500},
          {'A', STORE, "alice", 500},
          {'A', EXIT},
          {'B', EXIT}},
         "bob 500\nalice 500\nr0 80\nr1 70\nr2 60\nr3 50\nr4 40\nr5 30\n"},
        {"each stores twice, in turns",
         {{'A', START},
          {'B', START},
          {'A', STORE, "a1", 100},
          {'B', STORE, "b1", 200},
          {'A', STORE, "a2", 300},
          {'B', STORE, "b2", 90},
          {'B', EXIT},
          {'A', EXIT}},
         "a2 300\nb1 200\na1 100\nb2 90\nr0 80\nr1 70\nr2 60\nr3 50\n"},
        {"the other game's names fill the table: a lower one no longer fits",
         {{'A', START},
          {'B', START},
          {'A', STORE, "a1", 100},
          {'A', STORE, "a2", 100},
          {'A', STORE, "a3", 100},
          {'A', STORE, "a4", 100},
          {'A', STORE, "a5", 100},
          {'A', STORE, "a6", 100},
          {'A', STORE, "a7", 100},
          {'A', STORE, "a8", 100},
          {'B', STORE, "bob", 90},
          {'B', EXIT},
          {'A', EXIT}},
         "a1 100\na2 100\na3 100\na4 100\na5 100\na6 100\na7 100\na8 100\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rows_of(play(first_table(), c.steps)), c.rows);
    }
}

// Holds the lock of a folder while it lives, as a game stuck in a slow save would.
class HeldLock {
public:
    explicit HeldLock(const std::string &dir) {
        fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { close(fd_); }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

private:
    int fd_ = -1;
};

// A save that cannot have the lock says so in one line and still reads the
// file and merges into it before its rename: a name another game stored
// meanwhile is never lost, whether the lock is kept by someone else for
// longer than a save waits or can never be had (a file system without locks),
// for one game or for both.
TEST_F(SharedTable, WithoutTheLockASaveStillKeepsEveryNameTheFileHolds) {
    const std::string locked =
        "Couldn't lock scores.dat: another process kept it locked; merging without the lock\n";
    const std::string no_locks =
        "Couldn't lock scores.dat: No locks available; merging without the lock\n";
    struct Case {
        const char *what;
        bool held;         // the test holds the folder's lock during B's store
        bool failing;      // every lock on a folder fails, in both games
        std::string a_err; // what each game says on standard error
        std::string b_err;
    };
    const Case cases[] = {
        {"another process holds the lock while B stores", true, false, "", locked},
        {"locks always fail, for both games", false, true, no_locks + no_locks,
         no_locks + no_locks},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = make_temp_dir("nolock");
        write_file(dir + "/scores.dat", first_table());
        fail_folder_locks = c.failing; // the games are forked with it
        GameProcess a(dir, dir_ + "/a.err");
        GameProcess b(dir, dir_ + "/b.err");
        fail_folder_locks = false;
        a.run({'A', START});
        b.run({'B', START});
        a.run({'A', STORE, "zed", 900});
        if (c.held) {
            HeldLock other(dir);
            b.run({'B', STORE, "bob", 500});
        } else {
            b.run({'B', STORE, "bob", 500});
        }
        EXPECT_EQ(rows_of(read_file(dir + "/scores.dat")),
                  "zed 900\nbob 500\nr0 80\nr1 70\nr2 60\nr3 50\nr4 40\nr5 30\n")
            << "after B's save";
        a.run({'A', EXIT});
        b.run({'B', EXIT});
        EXPECT_EQ(rows_of(read_file(dir + "/scores.dat")),
                  "zed 900\nbob 500\nr0 80\nr1 70\nr2 60\nr3 50\nr4 40\nr5 30\n")
            << "after both exits";
        EXPECT_EQ(read_file(dir_ + "/a.err"), c.a_err) << "game A";
        EXPECT_EQ(read_file(dir_ + "/b.err"), c.b_err) << "game B";
    }
}

} // namespace
