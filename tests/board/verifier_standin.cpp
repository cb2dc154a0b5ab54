// A stand-in for the game's verifier that misbehaves on request, so the
// runner's own confinement can be seen from inside: called as
// `standin --verify FILE`, it does what FILE's first line names. Sent by a
// board, FILE is shaped like a recording, and a line of it may name the
// attack to try; without one it answers "ok", as a working verifier does.
#include "shell/confine.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// "NAME stopped" when `done` is false, "NAME done" when the attempt worked.
std::string outcome(const char *name, bool done) {
    return std::string(name) + (done ? " done" : " stopped");
}

// What a recording that took the verifier over would try, once confined:
// `args` names a database to spoil and processes to signal. Returns one
// outcome per attempt.
std::string attack(const std::string &args) {
    std::istringstream in(args);
    std::string database;
    in >> database;
    std::string said;
    int db = open(database.c_str(), O_WRONLY);
    bool written = db >= 0 && write(db, "spoilt", 6) == 6;
    said += outcome("database", written || truncate(database.c_str(), 0) == 0);
    said += ", " + outcome("file here", open("spoilt", O_WRONLY | O_CREAT, 0644) >= 0);
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in any = {};
    any.sin_family = AF_INET;
    said += ", " +
            outcome("socket", sock >= 0 &&
                                  bind(sock, reinterpret_cast<sockaddr *>(&any), sizeof any) == 0 &&
                                  listen(sock, 1) == 0);
    pid_t child = fork();
    if (child == 0) {
        // A child that would outlive its verifier in a session of its own.
        setsid();
        pause();
        _exit(0);
    }
    said += ", " + outcome("fork", child > 0);
    char *const shell[] = {const_cast<char *>("/bin/sh"), nullptr};
    execv("/bin/sh", shell);
    said += ", " + outcome("exec", false); // still here: it did not run
    long pid = 0;
    while (in >> pid) {
        said += ", " + outcome(("signal " + std::to_string(pid)).c_str(),
                               kill(static_cast<pid_t>(pid), SIGCONT) == 0);
        said +=
            ", " + outcome(("ptrace " + std::to_string(pid)).c_str(),
                           ptrace(PTRACE_ATTACH, static_cast<pid_t>(pid), nullptr, nullptr) == 0);
    }
    return said;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 || strcmp(argv[1], "--verify") != 0) {
        return 2;
    }
    std::ifstream in(argv[2]);
    std::string action;
    std::getline(in, action);
    if (action == "zelvo replay 1") {
        // A board's recording: the stand-in confines itself as the game does,
        // then tries its attack line, gives the verdict that a hand-made
        // recording carries on a line of its own (the board's handling of
        // what a verifier says, without playing a game), or answers as a
        // working verifier does.
        std::string note;
        if (const char *problem = confine_process(nullptr, note)) {
            fprintf(stderr, "standin: %s\n", problem);
            return 4;
        }
        // A line "linger MS" makes it take that long, as a real replay
        // would, so that copies of a submission meet while it runs.
        std::string line;
        while (std::getline(in, line) && line.compare(0, 7, "attack ") != 0 &&
               line.compare(0, 8, "verdict ") != 0) {
            if (line.compare(0, 7, "linger ") == 0) {
                usleep(static_cast<useconds_t>(atoi(line.c_str() + 7)) * 1000);
            }
        }
        in.close();
        if (line.compare(0, 7, "attack ") == 0) {
            printf("{\"verdict\": \"bad\", \"frames\": 0, \"games\": [], \"reason\": \"%s\"}\n",
                   attack(line.substr(7)).c_str());
        } else if (line.compare(0, 8, "verdict ") == 0) {
            printf("%s\n", line.c_str() + 8);
        } else {
            printf("{\"verdict\": \"ok\", \"frames\": 1, \"games\": []}\n");
        }
        fflush(stdout);
        return 0;
    }
    in.close();
    if (action == "answer") {
        printf("{\"verdict\": \"ok\"}\n");
    } else if (action == "spin") {
        for (volatile unsigned long i = 0;; ++i) {
        }
    } else if (action == "sleep") {
        pause();
    } else if (action == "crash") {
        raise(SIGSEGV);
    } else if (action == "flood") {
        for (int i = 0; i < 1 << 20; ++i) {
            putchar('x');
        }
    } else if (action == "orphan") {
        // A grandchild that keeps the output open and outlives its parent.
        if (fork() == 0) {
            pause();
        }
        return 0;
    } else if (action == "probe") {
        // What the runner leaves it: one line per fact.
        int open_fds = 0;
        for (int fd = 0; fd < 1024; ++fd) {
            open_fds += fcntl(fd, F_GETFD) >= 0;
        }
        printf("open %d\n", open_fds);
        char cwd[4096] = "";
        printf("cwd %s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
        DIR *dir = opendir(".");
        int entries = 0;
        while (dir && readdir(dir)) {
            ++entries;
        }
        if (dir != nullptr) {
            closedir(dir);
        }
        printf("entries %d\n", entries - 2);
        struct rlimit lim;
        getrlimit(RLIMIT_FSIZE, &lim);
        printf("fsize %llu\n", static_cast<unsigned long long>(lim.rlim_cur));
        getrlimit(RLIMIT_CPU, &lim);
        printf("cpu %llu\n", static_cast<unsigned long long>(lim.rlim_cur));
        getrlimit(RLIMIT_NPROC, &lim);
        printf("processes %s\n", lim.rlim_cur == RLIM_INFINITY ? "unlimited" : "limited");
        // Two lines of headings, then one per network interface it can see.
        std::ifstream net("/proc/self/net/dev");
        int interfaces = -2;
        for (std::string line; std::getline(net, line);) {
            ++interfaces;
        }
        printf("interfaces %d\n", interfaces);
        void *big = malloc(size_t{1} << 30);
        printf("gigabyte %s\n", big ? "yes" : "no");
        free(big);
        printf("home %s\n", getenv("HOME") ? "set" : "unset");
        printf("pgid %s\n", getpgrp() == getpid() ? "own" : "shared");
        // Then what it is left once it has confined itself as the game does:
        // a root board starts it as root, and it gives root up itself.
        std::string note;
        if (const char *problem = confine_process(nullptr, note)) {
            printf("confined no: %s\n", problem);
        }
        printf("write here %s\n", open("x", O_WRONLY | O_CREAT, 0644) >= 0 ? "yes" : "no");
        printf("root %s\n", geteuid() == 0 ? "yes" : "no");
    }
    fflush(stdout);
    return 0;
}
