// Runs the game's verifier on a recording that nobody has checked yet: a
// child process without a shell, in an empty folder it cannot write, under
// limits, killed when it takes too long. A pool bounds how many run at once
// and how many may wait.
#ifndef ZELVO_BOARD_VERIFIER_H
#define ZELVO_BOARD_VERIFIER_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct VerifierLimits {
    int cpu_seconds = 20;       // processor time (RLIMIT_CPU)
    int64_t memory_mib = 512;   // address space (RLIMIT_AS); 0: no limit
    int open_files = 16;        // RLIMIT_NOFILE
    int64_t wall_ms = 30000;    // killed after this much real time
    size_t output_bytes = 4096; // its answer is one short line; more is cut
};

struct VerifierRun {
    enum Kind {
        answered,  // exited normally; `output` holds what it printed
        crashed,   // ended by a signal of its own (or the processor limit)
        timed_out, // killed after the wall-clock limit
        failed     // could not be started (the board's fault, not the recording's)
    };
    Kind kind = failed;
    int exit_status = -1;
    int signal = 0;
    std::string output;
};

// Runs `game --verify FILE` once, FILE holding `recording`, in a fresh folder
// under `work_dir`, and removes that folder afterwards.
VerifierRun run_verifier(const std::string &game, const std::string &work_dir,
                         const std::string &recording, const VerifierLimits &limits);

// Removes the job folders that a board killed mid-verification left behind.
void clear_stale_jobs(const std::string &work_dir);

// At most `slots` verifiers at once and `max_waiting` requests waiting for one.
class VerifierPool {
public:
    VerifierPool(int slots, int max_waiting) : slots_(slots), max_waiting_(max_waiting) {}

    // Runs the verifier in a free slot, waiting for one; nullopt at once when
    // the queue is already full.
    std::optional<VerifierRun> run(const std::string &game, const std::string &work_dir,
                                   const std::string &recording, const VerifierLimits &limits);

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int slots_;
    int max_waiting_;
    int running_ = 0;
    int waiting_ = 0;
};

#endif
