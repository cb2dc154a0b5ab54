// A recording's file, as safe as the table's: checked before the window
// opens, written as the game goes into a new file beside it, and put in its
// place when the game ends.
//
// The new file is FILE.PID.RANDOM.unfinished (eight random hex digits, a new
// draw when that name is taken), created exclusively, without following a link at its name, and
// locked while the game writes it. Whole frames are written to it at least
// once a second of the game's clock, so after a crash or a kill it holds the
// game up to its last second, an unfinished recording that still replays.
// It stops growing at the replayer's size limit.
#ifndef ZELVO_SHELL_RECORD_FILE_H
#define ZELVO_SHELL_RECORD_FILE_H

#include <SDL/SDL.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

class RecordFile {
public:
    // Follows the links from `path` and creates the new file beside their
    // target. Returns null, or why nothing can be recorded there (a folder,
    // a device, a folder that does not exist or cannot be written).
    const char *create(const char *path);

    // The path as the player gave it, for messages.
    const char *given() const { return given_.c_str(); }

    // Text of the frame under way; whole frames are written out by frame_begins.
    std::string &text() { return pending_; }

    // A new frame begins at `ticks` (ms): the frames before it are whole.
    // Stops the recording at the size limit, and writes out what waits when
    // a second has passed since the last write.
    void frame_begins(Uint32 ticks);

    // Writes what waits now (the first lines, before the game starts).
    void write_out();

    // Writes the whole frames that wait now, without waiting for the second
    // to pass; the frame under way stays for later. For a reader that takes
    // the file while the game goes on.
    void write_whole_frames();

    // The file being written: what a reader takes before the game ends.
    const char *written_path() const { return temp_.c_str(); }

    // Adds `end_line` unless the recording was stopped, writes everything
    // out and puts the file in place of the recording's path. Returns null,
    // or why it failed.
    const char *finish(const std::string &end_line);

    // The most a recording may hold, bytes: what the replayer accepts.
    // Tests make it smaller.
    size_t limit = 0;

private:
    std::string given_;      // the path as the player gave it, for messages
    std::string target_;     // where the recording goes, links followed
    std::string temp_;       // the new file beside it
    int fd_ = -1;            // the new file, locked
    std::string pending_;    // text not written yet
    size_t frame_start_ = 0; // where the frame under way begins in pending_
    off_t written_ = 0;      // bytes in the file
    Uint32 written_at_ = 0;  // the game's clock at the last write, ms
    bool stopped_ = false;   // no more text is taken: full, or a write failed
};

#endif
