// Runs the built game as a child process and collects what it printed.
#ifndef ZELVO_TESTS_PROCESS_H
#define ZELVO_TESTS_PROCESS_H

#include <functional>
#include <set>
#include <string>
#include <vector>

struct ProcessResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, if any
    std::string out; // standard output
    std::string err; // standard error
};

// For run_process: send SIGTERM as soon as the program catches it, which for
// the game means SDL is up and turns it into a close request.
constexpr int TERM_WHEN_CAUGHT = -2;

// Runs `argv` in `cwd` with `env` added to the environment ("NAME=value").
// Sends SIGTERM after `term_after_ms` when that is not negative (or as
// TERM_WHEN_CAUGHT says), and SIGKILL after `seconds`, or `kill_after_term_ms`
// after the SIGTERM when that is not negative. `in_child`, when given, runs in
// the child in `cwd` just before the program starts.
ProcessResult run_process(const std::vector<std::string> &argv, const std::string &cwd,
                          const std::vector<std::string> &env, int term_after_ms = -1,
                          int seconds = 20, const std::function<void()> &in_child = nullptr,
                          int kill_after_term_ms = -1);

// Runs `body` in a forked copy of this process in `cwd`, collecting what it
// prints; the child exits with 0 when `body` returns.
ProcessResult run_forked(const std::string &cwd, const std::function<void()> &body);

// A fresh empty directory under the working directory; returns its absolute path.
std::string make_temp_dir(const char *name);

// A fresh directory holding a link to the game's artwork, as a player starting
// the game from the repository has; returns its absolute path.
std::string directory_with_artwork(const char *name);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string &path);

// Writes `bytes` to `path`, replacing it.
void write_file(const std::string &path, const std::string &bytes);

// The names in a directory, sorted, without "." and "..".
std::set<std::string> listing(const std::string &dir);

// The lines of a text, without their line feeds; an unended last line is left out.
std::vector<std::string> lines_of(const std::string &text);

#endif
