// The verifier is the first program to read a stranger's recording, so it runs
// as if the recording could take it over: no shell between us, a folder it
// cannot write, limits the kernel enforces, and a wall clock we enforce.
#include "board/verifier.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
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

    // A board started as root must not lend root to the verifier: root
    // writes into read-only folders and past most limits.
    bool drop_root = geteuid() == 0;
    int input = open(job.recording.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        return run;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(input);
        return run;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(input);
        close(out[0]);
        close(out[1]);
        return run;
    }
    if (pid == 0) {
        // Its own process group, so the wall-clock kill takes whatever it started.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(input, 0) < 0 || dup2(out[1], 1) < 0 || dup2(null, 2) < 0 ||
            chdir(job.empty.c_str()) != 0) {
            _exit(127);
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
        if (drop_root &&
            (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(input);
    close(out[1]);
    // The parent sets the group too, so a kill that comes before the child
    // ran its first line still reaches it.
    setpgid(pid, pid);

    int64_t deadline = monotonic_ms() + limits.wall_ms;
    bool killed = false;
    char buffer[4096];
    for (;;) {
        int64_t left = deadline - monotonic_ms();
        if (left <= 0) {
            kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        struct pollfd pfd = {out[0], POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the child closed its output: it ended or is ending
        }
        size_t room = limits.output_bytes - std::min(limits.output_bytes, run.output.size());
        run.output.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    close(out[0]);

    // Its output is closed; wait for it to end, but never longer than the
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
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }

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

void clear_stale_jobs(const std::string &work_dir) {
    DIR *dir = opendir(work_dir.c_str());
    if (dir == nullptr) {
        return;
    }
    while (struct dirent *entry = readdir(dir)) {
        if (strncmp(entry->d_name, "verify-", 7) == 0) {
            JobFolder stale;
            stale.root = work_dir + "/" + entry->d_name;
            stale.recording = stale.root + "/recording";
            stale.empty = stale.root + "/empty";
        }
    }
    closedir(dir);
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
