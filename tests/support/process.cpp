// Child processes for whole-program tests.
#include "tests/support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {
// The monotonic clock keeps timeouts right when the wall clock is set.
long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
// True when process `pid` has a handler of its own for `sig`.
bool catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            // The mask is hexadecimal with signal 1 in the lowest bit, so SIGTERM, 15, is bit 14
            // (0x4000).
            unsigned long long mask = strtoull(line.c_str() + 7, nullptr, 16);
            return (mask >> (sig - 1) & 1) != 0;
        }
    }
    return false;
}
// Waits for the child and records how it ended.
void reap(pid_t pid, ProcessResult &result) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Only one of the two fields is set; the other keeps its default, which tells an exit from a
    // death by signal.
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
}
} // namespace

// Forks, waits until the program has replaced the child, then reads both pipes in one loop that
// also sends the signals when they are due. The loop ends when both pipes reach their end, and
// only then is the child reaped. A failed pipe() gives the default result, with status -1.
ProcessResult run_process(const std::vector<std::string> &argv, const std::string &cwd,
                          const std::vector<std::string> &env, int term_after_ms, int seconds,
                          const std::function<void()> &in_child, int kill_after_term_ms) {
    ProcessResult result;
    // `started` closes when the child has become the program (or failed to).
    int out[2], err[2], started[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe2(started, O_CLOEXEC) != 0) {
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 stay open across execv, while `started` closes by itself there.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        close(started[0]);
        if (chdir(cwd.c_str()) != 0) {
            // _exit leaves out the exit handlers and buffered output inherited from the parent.
            _exit(127);
        }
        if (in_child) {
            in_child();
        }
        for (const std::string &e : env) {
            // putenv keeps the pointer it is given, so each string needs a copy that stays alive.
            putenv(strdup(e.c_str()));
        }
        std::vector<char *> args;
        for (const std::string &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        // execv searches no PATH, and a relative program name is taken from `cwd`. It returns only
        // on failure.
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, its reads would never see the end of the output.
    close(out[1]);
    close(err[1]);
    close(started[1]);
    // Until then the child still has this process's signal handlers.
    char byte;
    while (read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(started[0]);
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    long long start = now_ms();
    // With -1 the SIGTERM counts as already sent; TERM_WHEN_CAUGHT is negative too, but gets past
    // this and asks catches() each round.
    bool termed = term_after_ms == -1;
    bool killed = false;
    long long kill_at = -1; // ms after start, once the SIGTERM has gone
    while (open_fds > 0) {
        long long elapsed = now_ms() - start;
        if (!termed && (term_after_ms >= 0 ? elapsed >= term_after_ms : catches(pid, SIGTERM))) {
            kill(pid, SIGTERM);
            termed = true;
            if (kill_after_term_ms >= 0) {
                kill_at = elapsed + kill_after_term_ms;
            }
        }
        // After the kill the loop goes on, to collect what is still in the pipes.
        if (!killed && (elapsed > seconds * 1000LL || (kill_at >= 0 && elapsed >= kill_at))) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // A pending kill is sent on time, not at the next 50 ms round.
        int wait_ms = 50;
        // With the kill due at 230 ms and 210 ms gone, poll waits 20 ms. The difference is above
        // zero here, since a kill already due was sent above.
        if (!killed && kill_at >= 0 && kill_at - elapsed < wait_ms) {
            wait_ms = static_cast<int>(kill_at - elapsed);
        }
        if (poll(fds, 2, wait_ms) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe with nothing left to read may report POLLHUP alone, so testing POLLIN
            // only would miss the end.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, n);
                } else {
                    close(fds[i].fd);
                    // poll skips negative descriptors, so the other pipe can go on alone.
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
    }
    reap(pid, result);
    return result;
}

// Output goes to files, so the parent can simply wait without a pipe filling up. There is no time
// limit, and `body` sees child.out and child.err in `cwd`.
ProcessResult run_forked(const std::string &cwd, const std::function<void()> &body) {
    ProcessResult result;
    std::string out = cwd + "/child.out";
    std::string err = cwd + "/child.err";
    // Whatever this process has buffered must not be printed again by the child.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Both files are opened before chdir, so that a relative `cwd` means the same folder here
        // as in the parent.
        int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out_fd < 0 || err_fd < 0 || chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        body();
        // exit, unlike _exit, flushes what `body` printed through stdio and runs the exit
        // handlers.
        exit(0);
    }
    reap(pid, result);
    result.out = read_file(out);
    result.err = read_file(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return result;
}

std::string make_temp_dir(const char *name) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return "";
    }
    std::string pattern = std::string(cwd) + "/" + name + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

std::string directory_with_artwork(const char *name) {
    std::string dir = make_temp_dir(name);
    // ZELVO_SOURCE_DIR has to be a string literal, as it is joined to "/img" at compile time.
    if (!dir.empty() && symlink(ZELVO_SOURCE_DIR "/img", (dir + "/img").c_str()) != 0) {
        return "";
    }
    return dir;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The stream's destructor flushes and closes the file, so the bytes are handed over by the
    // return.
    out << bytes;
}

std::set<std::string> listing(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(d);
    }
    return names;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty lines are kept: "a\n\nb" gives "a" and "", and the unended "b" is dropped.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}
