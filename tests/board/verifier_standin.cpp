// A stand-in for the game's verifier that misbehaves on request, so the
// runner's own confinement can be seen from inside: called as
// `standin --verify FILE`, it does what FILE's first line names.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3 || strcmp(argv[1], "--verify") != 0) {
        return 2;
    }
    std::ifstream in(argv[2]);
    std::string action;
    std::getline(in, action);
    if (action == "zelvo replay 1") {
        // A hand-made recording that carries, on a line of its own, the
        // verdict to give on it: the board's handling of what a verifier
        // says, without playing a game.
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, 8, "verdict ") == 0) {
                printf("%s\n", line.c_str() + 8);
                break;
            }
        }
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
        // What the confinement leaves it: one line per fact.
        int open_fds = 0;
        for (int fd = 0; fd < 1024; ++fd) {
            open_fds += fcntl(fd, F_GETFD) >= 0;
        }
        printf("open %d\n", open_fds);
        char cwd[4096] = "";
        printf("cwd %s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
        printf("write here %s\n", open("x", O_WRONLY | O_CREAT, 0644) >= 0 ? "yes" : "no");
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
        void *big = malloc(size_t{1} << 30);
        printf("gigabyte %s\n", big ? "yes" : "no");
        free(big);
        printf("home %s\n", getenv("HOME") ? "set" : "unset");
        printf("pgid %s\n", getpgrp() == getpid() ? "own" : "shared");
        printf("root %s\n", geteuid() == 0 ? "yes" : "no");
    }
    fflush(stdout);
    return 0;
}
