// The runner that starts the verifier on a stranger's recording: what the
// child may touch, and how each way of misbehaving ends.
#include "board/verifier.h"
#include "shell/address_sanitizer.h"

#include "tests/board/board_server.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The stand-in, where the user the runner may switch to can run it.
const std::string &standin() {
    static struct Copy {
        std::string dir;
        std::string path = reachable_game(ZELVO_VERIFIER_STANDIN, dir);
        ~Copy() { remove_copy(dir); }
    } copy;
    return copy.path;
}

// The default limits, but under the sanitizers the child's shadow memory
// needs more address space than any limit worth testing leaves.
VerifierLimits test_limits() {
    VerifierLimits limits;
#ifdef ZELVO_ADDRESS_SANITIZER
    limits.memory_mib = 0;
#else
    limits.memory_mib = 256;
#endif
    return limits;
}

TEST(BoardRunner, ConfinesTheVerifier) {
    std::string work = make_temp_dir("verify");
    VerifierLimits limits = test_limits();
    VerifierRun run = run_verifier(standin(), work, "probe\n", limits);
    ASSERT_EQ(run.kind, VerifierRun::answered);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.output.find("write here no\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("entries 0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("open 3\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("fsize 0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cpu 20\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("processes limited\n"), std::string::npos) << run.output;
    // A network of its own, holding only its own loopback.
    EXPECT_NE(run.output.find("interfaces 1\n"), std::string::npos) << run.output;
#ifndef ZELVO_ADDRESS_SANITIZER
    EXPECT_NE(run.output.find("gigabyte no\n"), std::string::npos) << run.output;
#endif
    EXPECT_NE(run.output.find("home unset\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("pgid own\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("root no\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cwd " + work + "/verify-"), std::string::npos) << run.output;
    // Its folder is gone afterwards.
    EXPECT_EQ(rmdir(work.c_str()), 0);
}

// A process of `uid` that sleeps until it is killed, for a verifier to try
// to signal: a neighbour of the same user, as PostgreSQL is to a root board's
// verifiers in the tests, or the board itself is to those of a board that
// is not root.
pid_t neighbour(uid_t uid) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() != uid && (setgid(uid) != 0 || setuid(uid) != 0)) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    return pid;
}

TEST(BoardRunner, ConfinementStopsAVerifierTakenOverWhoeverRunsTheBoard) {
    // A board run by root verifies as nobody; any other board as itself, so
    // only the verifier's own confinement stands between it and the board's
    // files. Both ways, against a database file and a neighbour process of
    // the verifier's own user, which its permissions alone would let it spoil.
    struct Case {
        const char *board;
        bool as_nobody; // the board runs as nobody instead of as this test's user
    } cases[] = {{"the test's user (root in the check)", false}, {"nobody", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board);
        if (c.as_nobody && geteuid() != 0) {
            continue; // only root can start a board as another user
        }
        uid_t verifier_uid = geteuid() == 0 ? 65534 : geteuid();
        // Where nobody can reach it, unlike the test's own private folder.
        char folder[] = "/tmp/zelvo-board-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        std::string work = folder;
        chmod(work.c_str(), 0755);
        std::string database = work + "/board.sqlite";
        write_file(database, "entries");
        chown(database.c_str(), verifier_uid, verifier_uid);
        chown(work.c_str(), verifier_uid, verifier_uid);
        pid_t target = neighbour(verifier_uid);
        std::string orders = "zelvo replay 1\nattack " + database + " " + std::to_string(target) +
                             " " + std::to_string(getpid()) + "\n";
        // The board's side runs in a child, which becomes nobody first
        // where the case asks for it, and sends back what the verifier said.
        int answer[2];
        ASSERT_EQ(pipe(answer), 0);
        pid_t board = fork();
        if (board == 0) {
            close(answer[0]);
            if (c.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) {
                _exit(1);
            }
            VerifierRun run = run_verifier(standin(), work, orders, test_limits());
            std::string said = std::to_string(run.kind) + " " + run.output + run.complaint;
            ssize_t n = write(answer[1], said.data(), said.size());
            _exit(n == static_cast<ssize_t>(said.size()) ? 0 : 1);
        }
        close(answer[1]);
        std::string said;
        char buffer[4096];
        for (ssize_t n; (n = read(answer[0], buffer, sizeof buffer)) > 0;) {
            said.append(buffer, static_cast<size_t>(n));
        }
        close(answer[0]);
        int status = 0;
        waitpid(board, &status, 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(said.rfind("0 {\"verdict\": \"bad\"", 0), 0u) << said;
        for (const char *attempt : {"database", "file here", "socket", "fork", "exec"}) {
            EXPECT_NE(said.find(std::string(attempt) + " stopped"), std::string::npos)
                << attempt << ": " << said;
        }
        for (pid_t pid : {target, getpid()}) {
            EXPECT_NE(said.find("signal " + std::to_string(pid) + " stopped"), std::string::npos)
                << said;
            EXPECT_NE(said.find("ptrace " + std::to_string(pid) + " stopped"), std::string::npos)
                << said;
        }
        EXPECT_EQ(said.find(" done"), std::string::npos) << said;
        // The file is whole, the neighbour alive, and nothing was left behind.
        EXPECT_EQ(read_file(database), "entries");
        EXPECT_EQ(kill(target, 0), 0);
        kill(target, SIGKILL);
        waitpid(target, nullptr, 0);
        EXPECT_EQ(unlink(database.c_str()), 0);
        EXPECT_EQ(rmdir(work.c_str()), 0) << "a job folder or a file was left in the work folder";
    }
}

TEST(BoardRunner, EndsEveryMisbehaviourInTime) {
    std::string work = make_temp_dir("verify");
    struct Case {
        const char *action;
        int cpu_seconds;
        int64_t wall_ms;
        VerifierRun::Kind kind;
        int signal;
        size_t output;
    } cases[] = {
        {"answer", 5, 5000, VerifierRun::answered, 0, 18},
        {"spin", 1, 20000, VerifierRun::timed_out, SIGXCPU, 0},
        {"sleep", 5, 700, VerifierRun::timed_out, 0, 0},
        {"crash", 5, 5000, VerifierRun::crashed, SIGSEGV, 0},
        {"flood", 5, 5000, VerifierRun::answered, 0, 4096},
        {"orphan", 5, 700, VerifierRun::timed_out, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        VerifierLimits limits = test_limits();
        limits.cpu_seconds = c.cpu_seconds;
        limits.wall_ms = c.wall_ms;
        VerifierRun run = run_verifier(standin(), work, std::string(c.action) + "\n", limits);
        EXPECT_EQ(run.kind, c.kind);
        EXPECT_EQ(run.signal, c.signal);
        EXPECT_EQ(run.output.size(), c.output);
    }
    // A verifier that is not there is the board's fault, not the recording's.
    VerifierRun missing = run_verifier(work + "/nothing", work, "answer\n", VerifierLimits());
    EXPECT_EQ(missing.kind, VerifierRun::failed);
    EXPECT_EQ(rmdir(work.c_str()), 0);
}

TEST(BoardRunner, PoolRefusesBeyondItsQueue) {
    std::string work = make_temp_dir("verify");
    VerifierPool pool(1, 1);
    VerifierLimits slow = test_limits();
    slow.wall_ms = 1500;
    // One runs, one waits, the third finds the queue full at once.
    std::vector<std::thread> threads;
    std::vector<std::optional<VerifierRun>> runs(3);
    std::atomic<int> finished{0};
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            runs[i] = pool.run(standin(), work, "sleep\n", slow);
            ++finished;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    runs[2] = pool.run(standin(), work, "answer\n", slow);
    EXPECT_FALSE(runs[2].has_value());
    // Refused at once, not after waiting for a slot.
    EXPECT_EQ(finished, 0);
    for (std::thread &t : threads) {
        t.join();
    }
    ASSERT_TRUE(runs[0] && runs[1]);
    EXPECT_EQ(runs[0]->kind, VerifierRun::timed_out);
    EXPECT_EQ(runs[1]->kind, VerifierRun::timed_out);
    // Once they are done, there is room again.
    std::optional<VerifierRun> again = pool.run(standin(), work, "answer\n", slow);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, VerifierRun::answered);
}

} // namespace
