// A recording's file: checked, written as the game goes, put in place; see record_file.h.
#include "shell/record_file.h"
#include "shell/replay_file.h"
#include "shell/save_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The ending of a recording's new file: what a crash leaves is called unfinished.
const char ENDING[] = ".unfinished";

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
    if (const char *problem = save_target_problem(target_, st)) {
        return problem;
    }
    // Locked while the game writes it, like the table's new files; never swept.
    fd_ = create_temp(target_, ENDING, temp_);
    if (fd_ < 0) {
        return strerror(errno);
    }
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

void RecordFile::write_whole_frames() {
    std::string under_way = pending_.substr(frame_start_);
    pending_.resize(frame_start_);
    write_out();
    pending_ = std::move(under_way);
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
    // Everything is written already: the shared writer syncs it and puts it in place.
    bool replaced = false;
    FileLimitAsError quiet;
    const char *problem = replace_with(fd, temp_, target_, nullptr, 0, replaced, true);
    if (problem == nullptr || replaced) {
        return problem;
    }
    // The game is in the new file alone: it stays, and the message says where.
    static std::string reason;
    reason = std::string(problem) + "; the game is kept in " + temp_;
    return reason.c_str();
}
