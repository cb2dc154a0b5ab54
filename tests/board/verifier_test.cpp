// The runner that starts the verifier on a stranger's recording: what the
// child may touch, and how each way of misbehaving ends.
#include "board/verifier.h"

#include "tests/board/board_server.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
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
#if defined(__SANITIZE_ADDRESS__)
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
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(run.output.find("gigabyte no\n"), std::string::npos) << run.output;
#endif
    EXPECT_NE(run.output.find("home unset\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("pgid own\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("root no\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cwd " + work + "/verify-"), std::string::npos) << run.output;
    // Its folder is gone afterwards.
    EXPECT_EQ(rmdir(work.c_str()), 0);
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
