// Helpers shared by the high-score tests: file images and a fresh working directory.
#ifndef ZELVO_TESTS_SCORES_SUPPORT_H
#define ZELVO_TESTS_SCORES_SUPPORT_H

#include "scores/scores.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>

// One 260-byte record: the name field padded with zeros to 256 bytes (or cut
// there), then the score's four bytes, most significant first.
inline std::string record(const std::string &name_field, uint32_t score) {
    std::string r = name_field.substr(0, 256);
    r.resize(256, '\0');
    for (int shift = 24; shift >= 0; shift -= 8) {
        r.push_back(static_cast<char>((score >> shift) & 0xFF));
    }
    return r;
}

// The file a first start writes: eight "Unknown User" rows with no points.
inline std::string default_file() {
    std::string f;
    for (int i = 0; i < SCORE_ROWS; ++i) {
        f += record("Unknown User", 0);
    }
    return f;
}

// The name field of an entry as bytes, all 256 of them.
inline std::string name_field(const ScoreEntry &e) {
    return std::string(e.name, sizeof e.name);
}

// A process id that was in use a moment ago and no longer is.
inline pid_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

// Each test runs in its own empty directory, so scores.dat starts missing.
class FreshDir : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(home_, sizeof home_), nullptr);
        dir_ = make_temp_dir("scores");
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(home_), 0); }

    // Names of every file in the directory, sorted and separated by spaces.
    std::string listing() const {
        std::set<std::string> names;
        if (DIR *d = opendir(".")) {
            while (dirent *e = readdir(d)) {
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                    names.insert(e->d_name);
                }
            }
            closedir(d);
        }
        std::string all;
        for (const std::string &n : names) {
            all += (all.empty() ? "" : " ") + n;
        }
        return all;
    }

    char home_[PATH_MAX] = {};
    std::string dir_;
};

#endif
