// A recording's file: checked, written as the game goes, put in place; see record_file.h.
#include "shell/record_file.h"
#include "shell/replay_file.h"
#include "shell/save_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Names tried for the new file when the usual one is taken.
constexpr int TEMP_NAMES = 8;

// Longest end line, which must still fit under the limit.
constexpr size_t END_LINE_MAX = 48;

// The game's clock between two writes, at most.
constexpr Uint32 WRITE_EVERY = 1000; // ms

} // namespace

const char *RecordFile::create(const char *path) {
    given_ = path;
    target_ = path;
    if (!follow_links(target_)) {
        return strerror(errno);
    }
    struct stat st;
    if (stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return strerror(EISDIR);
        }
        if (!S_ISREG(st.st_mode)) {
            return "not a regular file";
        }
    }
    for (int attempt = 0; attempt < TEMP_NAMES; ++attempt) {
        temp_ = target_ + "." + std::to_string(static_cast<long>(getpid()));
        if (attempt > 0) {
            temp_ += "." + std::to_string(attempt);
        }
        temp_ += ".unfinished";
        fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        return strerror(errno);
    }
    // The lock tells anyone who looks that the file is being written.
    flock(fd_, LOCK_EX | LOCK_NB);
    if (limit == 0) {
        limit = REPLAY_MAX_BYTES;
    }
    return nullptr;
}

void RecordFile::write_out() {
    if (stopped_ || fd_ < 0) {
        pending_.clear();
        return;
    }
    FileLimitAsError quiet;
    int err = write_all(fd_, pending_.data(), pending_.size(), written_);
    if (err != 0) {
        // What reached the file still replays; the game goes on unrecorded.
        fprintf(stderr, "Couldn't write the recording %s: %s\n", given_.c_str(), strerror(err));
        stopped_ = true;
    } else {
        written_ += static_cast<off_t>(pending_.size());
    }
    pending_.clear();
    frame_start_ = 0;
}

void RecordFile::frame_begins(Uint32 ticks) {
    if (stopped_) {
        pending_.clear();
        return;
    }
    if (static_cast<size_t>(written_) + pending_.size() + END_LINE_MAX > limit) {
        // The frame that went over is dropped: the file ends with whole frames.
        pending_.resize(frame_start_);
        write_out();
        fprintf(stderr,
                "The recording %s stops at %zu bytes, the most a replay reads; the game goes "
                "on unrecorded\n",
                given_.c_str(), static_cast<size_t>(written_));
        stopped_ = true;
        return;
    }
    if (ticks - written_at_ >= WRITE_EVERY) {
        write_out();
        written_at_ = ticks;
    }
    frame_start_ = pending_.size();
}

const char *RecordFile::finish(const std::string &end_line) {
    if (!stopped_) {
        pending_ += end_line;
    }
    write_out();
    int fd = fd_;
    fd_ = -1;
    if (int err = put_in_place(fd, temp_, target_)) {
        return strerror(err);
    }
    return nullptr;
}
