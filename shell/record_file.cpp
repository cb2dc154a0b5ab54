// A recording's file: checked, written as the game goes, put in place; see record_file.h.
#include "shell/record_file.h"
#include "shell/replay_file.h"
#include "shell/save_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The ending of a recording's new file: what a crash leaves is called unfinished.
const char ENDING[] = ".unfinished";

// The longest end code, which must still fit under the limit, and a clock
// reading that waits for its pair.
constexpr size_t END_MAX = 24;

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
        limit = COMPACT_MAX_CONTENT;
    }
    return nullptr;
}

void RecordFile::head(uint32_t seed, const unsigned char *table) {
    std::string start = CompactEncoder::head(seed, table);
    frame_start_ += start.size();
    pending_.insert(0, start);
    write_out(false);
}

void RecordFile::add(const ReplayRecord &record) {
    if (!stopped_) {
        codes_.add(replay_item(record), pending_);
    }
}

void RecordFile::write_out(bool last) {
    if (stopped_ || fd_ < 0) {
        pending_.clear();
        return;
    }
    std::string bytes = written_ == 0 ? COMPACT_MAGIC : "";
    bool made = stream_.put(pending_, bytes, last);
    content_ += pending_.size();
    content_all_ += pending_;
    pending_.clear();
    frame_start_ = 0;
    frame_end_.clear();
    FileLimitAsError quiet;
    int err = made ? write_all(fd_, bytes.data(), bytes.size(), written_) : ENOMEM;
    if (err != 0) {
        // What reached the file still replays; the game goes on unrecorded.
        fprintf(stderr, "Couldn't write the recording %s: %s\n", given_.c_str(), strerror(err));
        stopped_ = true;
    } else {
        written_ += static_cast<off_t>(bytes.size());
    }
}

void RecordFile::write_whole_frames() {
    codes_.settle(pending_);
    write_out(false);
}

void RecordFile::frame_begins(Uint32 ticks) {
    if (stopped_) {
        pending_.clear();
        return;
    }
    if (content_ + pending_.size() + END_MAX > limit) {
        // The frame that went over is dropped, and the stream ends: the file
        // ends with whole frames and no end.
        pending_.resize(frame_start_);
        pending_ += frame_end_;
        write_out(true);
        fprintf(stderr,
                "The recording %s stops at %zu bytes of content, the most a replay reads; the "
                "game goes on unrecorded\n",
                given_.c_str(), content_);
        stopped_ = true;
        return;
    }
    if (ticks - written_at_ >= WRITE_EVERY) {
        // A reading that waits for the next frame's goes alone, so that the
        // file holds whole frames.
        codes_.settle(pending_);
        write_out(false);
        written_at_ = ticks;
    }
    frame_start_ = pending_.size();
    frame_end_ = codes_.waiting();
}

const char *RecordFile::finish(uint32_t frames, uint64_t table_digest) {
    if (!stopped_) {
        CompactItem end;
        end.kind = CompactItem::END;
        end.frame = frames;
        end.value = table_digest;
        codes_.add(end, pending_);
        write_out(true);
    }
    int fd = fd_;
    fd_ = -1;
    FileLimitAsError quiet;
    bool replaced = false;
    if (!stopped_) {
        // The whole game in one stream takes the place of the flushed one;
        // when it cannot, the flushed one still can.
        std::string whole = COMPACT_MAGIC;
        CompactDeflate once;
        std::string again;
        int fd_again =
            once.put(content_all_, whole, true) ? create_temp(target_, ENDING, again) : -1;
        if (fd_again >= 0) {
            const char *problem =
                replace_with(fd_again, again, target_, whole.data(), whole.size(), replaced);
            if (replaced) {
                close(fd);
                unlink(temp_.c_str());
                return problem;
            }
        }
    }
    // Everything is written already: the shared writer syncs it and puts it in place.
    const char *problem = replace_with(fd, temp_, target_, nullptr, 0, replaced, true);
    if (problem == nullptr || replaced) {
        return problem;
    }
    // The game is in the new file alone: it stays, and the message says where.
    static std::string reason;
    reason = std::string(problem) + "; the game is kept in " + temp_;
    return reason.c_str();
}
