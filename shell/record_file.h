// A recording's file, as safe as the table's: checked before the window
// opens, written as the game goes into a new file beside it, and put in its
// place when the game ends.
//
// The new file is FILE.PID.RANDOM.unfinished (eight random hex digits, a new
// draw when that name is taken), created exclusively, without following a
// link at its name, and locked while the game writes it. It holds the compact
// form (format/compact_recording.h): whole frames are coded, deflated and
// flushed to it at least once a second of the game's clock, so after a crash
// or a kill it holds the game up to its last second, an unfinished recording
// that still replays. It stops growing at the replayer's limit on the content.
// A game that ends is compressed again in one go into another new file, which
// takes the recording's place: each second's flush costs the stream a block
// of its own, about a quarter of a person's recording.
#ifndef ZELVO_SHELL_RECORD_FILE_H
#define ZELVO_SHELL_RECORD_FILE_H

#include "format/compact_recording.h"
#include "format/compact_stream.h"
#include "shell/replay_file.h"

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

    // The seed and the table: written out at once, ahead of what was noted before.
    void head(uint32_t seed, const unsigned char *table);

    // Notes one record; whole frames are written out by frame_begins.
    void add(const ReplayRecord &record);

    // A new frame begins at `ticks` (ms): the frames before it are whole.
    // Stops the recording at the size limit, and writes out what waits when
    // a second has passed since the last write.
    void frame_begins(Uint32 ticks);

    // Writes what waits now, without waiting for the second to pass, the
    // frame under way as far as it has gone. For a reader that takes the file
    // while the game goes on: it replays to the last whole frame.
    void write_whole_frames();

    // The file being written: what a reader takes before the game ends.
    const char *written_path() const { return temp_.c_str(); }

    // Adds the end (the run's frames, the table's digest) unless the
    // recording was stopped, writes everything out, ends the stream and puts
    // the file in place of the recording's path. Returns null, or why it failed.
    const char *finish(uint32_t frames, uint64_t table_digest);

    // The most a recording's content may hold, bytes: what the replayer
    // accepts. Tests make it smaller.
    size_t limit = 0;

private:
    // Codes, deflates and writes `pending_`; `last` ends the stream.
    void write_out(bool last);

    std::string given_;       // the path as the player gave it, for messages
    std::string target_;      // where the recording goes, links followed
    std::string temp_;        // the new file beside it
    int fd_ = -1;             // the new file, locked
    CompactEncoder codes_;    // the records' codes
    CompactDeflate stream_;   // their compression
    std::string pending_;     // content not deflated yet
    std::string content_all_; // all the content deflated so far, compressed again at the end
    size_t frame_start_ = 0;  // where the frame under way begins in pending_
    std::string frame_end_;   // the code that ends the frame before it, when it shares a byte
    size_t content_ = 0;      // content bytes deflated so far
    off_t written_ = 0;       // bytes in the file
    Uint32 written_at_ = 0;   // the game's clock at the last write, ms
    bool stopped_ = false;    // nothing more is taken: full, or a write failed
};

#endif
