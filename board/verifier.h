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
    // Other verifiers that may start while this one does: its user may run
    // that many processes more than it did when this one was started, and
    // no more (RLIMIT_NPROC counts every process of the user, threads too).
    int processes = 16;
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
    std::string complaint; // the first line it wrote on standard error, if any
    int64_t cpu_ms = 0;    // processor time it spent, user and system
};

// Runs `game --verify /dev/stdin` once, the recording on its standard input,
// in a fresh folder under `work_dir`, and removes that folder afterwards.
VerifierRun run_verifier(const std::string &game, const std::string &work_dir,
                         const std::string &recording, const VerifierLimits &limits);

// The folder of this board process's jobs, DATA/verify/board-PID, made and
// claimed for the process's life by a lock on DATA/verify/board-PID.lock, so
// that boards sharing a data folder can tell whose jobs are whose. "" when it
// cannot be made, and `why` says why.
std::string claim_job_folder(const std::string &verify_dir, std::string &why);

// Removes the job folders of boards that are gone (their lock is free), and
// those that boards before the locks left; a live board's jobs stay.
void clear_stale_jobs(const std::string &verify_dir);

// What verifying costs, measured on this game (docs/board.md): a frame
// without events costs the verifier about 0.05 ms of processor time (the
// longest real game, 3,400 frames, 0.16 s), and the dearest frame a
// recording can hold, 128 events that go between the menu and the options'
// Apply (which loads every picture again), about 0.25 s now that the
// verifier keeps freed pictures' memory, 1.1 s before. The bounds below
// give each three times the earlier figure, so a slower machine or a
// sanitized build (whose allocator gives memory back as before) still
// verifies every game that can be played.
constexpr int64_t VERIFY_FRAME_MS = 1;          // processor time a frame may take, events aside
constexpr int64_t VERIFY_WORST_FRAME_MS = 3300; // a frame of 128 of the dearest events

// The processor time, in ms, that verifying a recording of at most `frames`
// frames holding `events` events may take: `allowance_ms` for starting up,
// then each frame its share of the worst frame, by the events it holds.
int64_t verify_cpu_bound_ms(int64_t frames, int64_t events, int64_t allowance_ms);

// A recording of one frame that closes the window, which every working
// verifier finds "ok": the board proves its verifier on it before it listens.
std::string proof_recording();

// Runs the verifier on proof_recording(); "" when it answered "ok" as it
// must, else one sentence saying what went wrong.
std::string prove_verifier(const std::string &game, const std::string &work_dir,
                           const VerifierLimits &limits);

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
