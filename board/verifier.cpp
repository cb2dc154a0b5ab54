// The verifier is the first program to read a stranger's recording, so it runs
// as if the recording could take it over: no shell between us, a folder it
// cannot write, limits the kernel enforces, and a wall clock we enforce.
#include "board/verifier.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool write_all(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The job's folder: `recording` (read-only) and `empty/`, the verifier's
// working folder, both left without write permission.
struct JobFolder {
    std::string root;
    std::string recording;
    std::string empty;

    bool make(const std::string &work_dir, const std::string &text) {
        std::string pattern = work_dir + "/verify-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            return false;
        }
        root = name.data();
        recording = root + "/recording";
        empty = root + "/empty";
        int fd =
            open(recording.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
        if (fd < 0) {
            return false;
        }
        bool written = write_all(fd, text);
        close(fd);
        return written && mkdir(empty.c_str(), 0555) == 0 && chmod(root.c_str(), 0555) == 0;
    }

    ~JobFolder() {
        if (root.empty()) {
            return;
        }
        chmod(root.c_str(), 0700);
        unlink(recording.c_str());
        rmdir(empty.c_str());
        rmdir(root.c_str());
    }
};

// The unprivileged user and group the verifier runs as under a root board.
constexpr uid_t NOBODY = 65534;

void limit(int resource, rlim_t value, rlim_t hard_extra = 0) {
    struct rlimit lim = {value, value + hard_extra};
    setrlimit(resource, &lim);
}

// The processes (threads included) that `uid` runs now, as RLIMIT_NPROC
// counts them; only those this process may see, which under the packaged
// unit are its own user's, the very ones that count.
int64_t processes_of(uid_t uid) {
    int64_t count = 0;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (struct dirent *entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        std::string path = std::string("/proc/") + entry->d_name + "/status";
        FILE *status = fopen(path.c_str(), "re");
        if (status == nullptr) {
            continue;
        }
        char line[256];
        long real_uid = -1, threads = 0;
        while (fgets(line, sizeof line, status) != nullptr) {
            sscanf(line, "Uid: %ld", &real_uid);
            sscanf(line, "Threads: %ld", &threads);
        }
        fclose(status);
        if (real_uid == static_cast<long>(uid)) {
            count += threads;
        }
    }
    closedir(proc);
    return count;
}

// Reads what is there on `fd` into `kept`, up to `room` bytes in all; the
// rest is read and dropped. False once the other end is closed.
bool drain(int fd, std::string &kept, size_t room) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    size_t left = room - std::min(room, kept.size());
    kept.append(buffer, std::min(left, static_cast<size_t>(n)));
    return true;
}

// The first line of what a verifier said on standard error, for the log.
constexpr size_t COMPLAINT_BYTES = 512;

} // namespace

VerifierRun run_verifier(const std::string &game, const std::string &work_dir,
                         const std::string &recording, const VerifierLimits &limits) {
    VerifierRun run;
    JobFolder job;
    if (!job.make(work_dir, recording)) {
        return run;
    }
    // Everything the child needs is built before fork: between fork and exec
    // a threaded program may only make async-signal-safe calls.
    // The recording reaches it as its standard input, opened here, so a
    // verifier that runs as nobody needs no way through the board's folders.
    std::vector<std::string> args = {game, "--verify", "/dev/stdin"};
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // No window and no sound: the verifier needs neither, and nothing of the
    // server's own environment reaches it.
    std::string video = "SDL_VIDEODRIVER=dummy", audio = "SDL_AUDIODRIVER=dummy";
    std::vector<char *> envp = {video.data(), audio.data()};
    // A sanitized build of the game reads its options from these; they come
    // from whoever started the board, never from a request.
    std::vector<std::string> kept;
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char *value = getenv(name)) {
            kept.push_back(std::string(name) + "=" + value);
        }
    }
    for (std::string &entry : kept) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // A board started as root starts the verifier as root, so that it can
    // reach its program and artwork wherever they lie (a clone in root's own
    // folder, say); the verifier gives root up itself, for nobody, before it
    // reads a byte of the recording (shell/confine.cpp).
    bool root = geteuid() == 0;
    // RLIMIT_NPROC counts every process of the user the verifier runs as,
    // whatever started them: it may have what its user runs now, itself,
    // and room for the other verifiers that may start meanwhile; no more.
    rlim_t processes = static_cast<rlim_t>(processes_of(root ? NOBODY : getuid()) + 1 +
                                           std::max(0, limits.processes));
    int input = open(job.recording.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        return run;
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(input);
        return run;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(input);
        close(out[0]);
        close(out[1]);
        return run;
    }
    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {input, out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        return run;
    }
    if (pid == 0) {
        // Its own process group, so the wall-clock kill takes whatever it started.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dup2(input, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
            chdir(job.empty.c_str()) != 0) {
            _exit(127);
        }
        // A network of its own, with nothing in it, where the board may make
        // one: root may; another user only inside a user namespace of its own.
        if (root) {
            unshare(CLONE_NEWNET);
        } else {
            unshare(CLONE_NEWUSER | CLONE_NEWNET);
        }
        // Every other descriptor the server holds (sockets, the database)
        // stays out of the child.
        for (int fd = 3; fd < 1024; ++fd) {
            close(fd);
        }
        // SIGXCPU at the soft limit says "out of time"; the hard one a second
        // later kills a child that ignores it.
        limit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpu_seconds), 1);
        if (limits.memory_mib > 0) {
            limit(RLIMIT_AS, static_cast<rlim_t>(limits.memory_mib) << 20);
        }
        limit(RLIMIT_NOFILE, static_cast<rlim_t>(limits.open_files));
        limit(RLIMIT_FSIZE, 0);
        limit(RLIMIT_CORE, 0);
        // Root is not held to it; the verifier is, once it has become nobody,
        // so it stops new processes whoever started them.
        limit(RLIMIT_NPROC, processes);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(input);
    close(out[1]);
    close(err[1]);
    // The parent sets the group too, so a kill that comes before the child
    // ran its first line still reaches it.
    setpgid(pid, pid);

    // Both its outputs are read as they come, each kept to its bound, until
    // it has closed both or its time is up.
    int64_t deadline = monotonic_ms() + limits.wall_ms;
    bool killed = false;
    std::string said;
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    struct pollfd pfds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    while (pfds[0].fd >= 0 || pfds[1].fd >= 0) {
        int64_t left = deadline - monotonic_ms();
        if (left <= 0) {
            kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        int ready = poll(pfds, 2, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (ready <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (pfds[i].fd >= 0 && pfds[i].revents != 0 &&
                !drain(pfds[i].fd, i == 0 ? run.output : said,
                       i == 0 ? limits.output_bytes : COMPLAINT_BYTES)) {
                pfds[i].fd = -1; // poll skips it from now on
            }
        }
    }
    close(out[0]);
    close(err[0]);
    run.complaint = said.substr(0, said.find('\n'));

    // Its outputs are closed; wait for it to end, but never longer than the
    // wall clock allows. It is left a zombie until its group has been killed,
    // so the group's number cannot have passed to a stranger meanwhile.
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        int rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
        if (rc < 0 && errno != EINTR) {
            return run;
        }
        if (rc == 0 && info.si_pid == pid) {
            break;
        }
        if (monotonic_ms() >= deadline) {
            kill(-pid, SIGKILL);
            killed = true;
        }
        usleep(1000);
    }
    // Anything it left running in its group goes with it.
    kill(-pid, SIGKILL);
    int wstatus = 0;
    struct rusage usage = {};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;

    if (killed) {
        run.kind = VerifierRun::timed_out;
    } else if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGXCPU) {
        // Out of processor time is a verifier that spins: a hang, not a crash.
        run.kind = VerifierRun::timed_out;
        run.signal = SIGXCPU;
    } else if (WIFSIGNALED(wstatus)) {
        run.kind = VerifierRun::crashed;
        run.signal = WTERMSIG(wstatus);
    } else if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 127 && run.output.empty()) {
        run.kind = VerifierRun::failed;
        run.exit_status = 127;
    } else {
        run.kind = VerifierRun::answered;
        run.exit_status = WEXITSTATUS(wstatus);
    }
    return run;
}

namespace {

// Removes a job folder that run_verifier made, whoever's it was.
void remove_job(const std::string &root) {
    JobFolder stale;
    stale.root = root;
    stale.recording = root + "/recording";
    stale.empty = root + "/empty";
}

// Removes every job folder in `folder`, and `folder` itself when `whole`.
void remove_jobs(const std::string &folder, bool whole) {
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *entry = readdir(dir)) {
            if (strncmp(entry->d_name, "verify-", 7) == 0) {
                remove_job(folder + "/" + entry->d_name);
            }
        }
        closedir(dir);
    }
    if (whole) {
        rmdir(folder.c_str());
    }
}

// Takes the lock at `path` if nobody holds it: the descriptor, or -1. A lock
// file that was removed while it was being taken is no lock: then -1 too.
int take_lock(const std::string &path, bool wait) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat held, named;
    if (flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0 || fstat(fd, &held) != 0 ||
        stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string claim_job_folder(const std::string &verify_dir, std::string &why) {
    std::string own = verify_dir + "/board-" + std::to_string(getpid());
    // Held, never closed, for the process's life: the kernel lets it go
    // when the process ends, however it ends.
    int lock = -1;
    for (int attempt = 0; attempt < 8 && lock < 0; ++attempt) {
        lock = take_lock(own + ".lock", true);
    }
    if (lock < 0) {
        why = "cannot lock " + own + ".lock: " + strerror(errno);
        return "";
    }
    // A board that had this number before and is gone may have left jobs.
    remove_jobs(own, false);
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot make " + own + ": " + strerror(errno);
        return "";
    }
    return own;
}

void clear_stale_jobs(const std::string &verify_dir) {
    DIR *dir = opendir(verify_dir.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> locks;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, 7, "verify-") == 0) {
            // Left by a board from before the locks, which ran its jobs here.
            remove_job(verify_dir + "/" + name);
        } else if (name.compare(0, 6, "board-") == 0 && name.size() > 11 &&
                   name.compare(name.size() - 5, 5, ".lock") == 0) {
            locks.push_back(name.substr(0, name.size() - 5));
        }
    }
    closedir(dir);
    for (const std::string &board : locks) {
        std::string path = verify_dir + "/" + board;
        // Free only when its board is gone; a live board keeps its jobs.
        int lock = take_lock(path + ".lock", false);
        if (lock < 0) {
            continue;
        }
        if (path != verify_dir + "/board-" + std::to_string(getpid())) {
            remove_jobs(path, true);
            unlink((path + ".lock").c_str());
        }
        close(lock);
    }
}

int64_t verify_cpu_bound_ms(int64_t frames, int64_t events, int64_t allowance_ms) {
    return allowance_ms + frames * VERIFY_FRAME_MS + (events * VERIFY_WORST_FRAME_MS + 127) / 128;
}

std::string proof_recording() {
    // The table of a recording is kept whole: 2080 zero bytes, an empty
    // table, whose digest ends the recording, since closing the window
    // stores nothing.
    return "zelvo replay 1\nseed 1\ntable " + std::string(4160, '0') +
           "\nc 0 0\nt 1 0\nt 1 0\nt 1 0\ne 1 12 0 0 0\nt 1 0\nend 1 7b5cecdf16e795a5\n";
}

std::string prove_verifier(const std::string &game, const std::string &work_dir,
                           const VerifierLimits &limits) {
    VerifierRun run = run_verifier(game, work_dir, proof_recording(), limits);
    std::string said = run.complaint.empty() ? "" : " (it said: " + run.complaint + ")";
    switch (run.kind) {
    case VerifierRun::failed:
        return "cannot start the verifier " + game + said;
    case VerifierRun::crashed:
        return "the verifier " + game + " crashed on signal " + std::to_string(run.signal) + said;
    case VerifierRun::timed_out:
        return "the verifier " + game + " took too long" + said;
    case VerifierRun::answered:
        break;
    }
    if (run.exit_status != 0 || run.output.rfind("{\"verdict\": \"ok\"", 0) != 0) {
        return "the verifier " + game + " does not verify (exit status " +
               std::to_string(run.exit_status) + ")" + said;
    }
    return "";
}

std::optional<VerifierRun> VerifierPool::run(const std::string &game, const std::string &work_dir,
                                             const std::string &recording,
                                             const VerifierLimits &limits) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (running_ >= slots_) {
            if (waiting_ >= max_waiting_) {
                return std::nullopt;
            }
            ++waiting_;
            freed_.wait(lock, [this] { return running_ < slots_; });
            --waiting_;
        }
        ++running_;
    }
    VerifierRun result = run_verifier(game, work_dir, recording, limits);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
    }
    freed_.notify_one();
    return result;
}
