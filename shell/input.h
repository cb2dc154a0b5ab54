// The input layer: every read of the clock and the event queue, and every wait.
//
// The game reads the clock, the wall clock and the event queue, and waits,
// through these functions and nowhere else. A normal run calls SDL and the C
// library straight through. A recording (Zelvo --record FILE) also notes each
// value read; a replay (Zelvo --replay FILE) hands the game the noted values
// instead, so the same frames draw the same rand() numbers and make the same
// game, and checks a digest of the game at every landing.
#ifndef ZELVO_SHELL_INPUT_H
#define ZELVO_SHELL_INPUT_H

#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

// What the layer does with the reads.
enum InputMode {
    INPUT_LIVE,   // straight through: the game as players know it
    INPUT_RECORD, // straight through, noting every value for the recording
    INPUT_REPLAY, // the recorded values in place of the real ones
};

// The current mode. Set once by the command line, before the globals are built.
InputMode input_mode();

// Starts a recording to `path` (shell/record_file.h): a path where nothing
// can be recorded is refused in one line and ends the process with status 2.
// Before the first read and before the window opens.
void input_record(const char *path);

// Stops recordings at `bytes` instead of the replayer's limit. For tests; before input_record.
void input_record_limit(size_t bytes);

// Writes the frames recorded so far into the recording's file now, without
// waiting for the second to pass, and returns that file's path (the new file
// beside the recording's path, FILE.PID.RANDOM.unfinished while the game goes on),
// so that a reader can take the game as far as it has gone. The frame under
// way is written later. Null outside a recording.
const char *input_record_flush();

// How a replay ended.
enum ReplayEnd {
    REPLAY_OK,         // the game ended where the recording does, with its table
    REPLAY_DIVERGED,   // a read or a check went another way than recorded
    REPLAY_UNFINISHED, // a recording without its end line played to its last whole frame
    REPLAY_STOPPED,    // the window was closed
    REPLAY_BAD,        // the file is no usable recording
};

// How a replay runs, and who hears how it ends.
struct ReplayOptions {
    bool fast = false;         // the game's waits are skipped; otherwise the recorded pace is kept
    bool windowless = false;   // nobody watches: the window's own events are left unread
    void (*watch)() = nullptr; // called before every read of the clock and the event queue
    // Told how the replay ended, at the frame given (the last whole one when
    // unfinished), with the problem of a bad file; replaces the usual line on
    // standard output. The exit status stays the layer's.
    void (*ended)(ReplayEnd how, uint32_t frame, const char *problem) = nullptr;
};

// Loads and checks the replay at `path`. A file that is no usable recording
// is reported in one line on standard error and ends the process with status 2.
void input_replay(const char *path, const ReplayOptions &options);

// Reads and checks the recording at `path` into `replay`, in either form,
// refusing it as input_replay does. For a program that only reads it.
void input_read_replay(const char *path, struct Replay &replay);
// The same for a recording already open at `fd` (which it closes), named
// `path` in its messages: a confined verifier may open nothing new.
void input_replay_from(int fd, const char *path, const ReplayOptions &options);

// Makes the seed for srand `seed` instead of the wall clock, in a normal run
// or a recording. Before the first read.
void input_fix_seed(uint32_t seed);

// The seed for srand: the wall clock, a fixed seed, or the recorded seed.
unsigned input_seed();

// Marks the start of a frame; the recording numbers its reads by frame.
void input_frame();

// SDL_GetTicks, time, SDL_Delay and SDL_PollEvent, seen through the layer.
Uint32 input_ticks();
time_t input_time(time_t *out);
void input_delay(Uint32 ms);
int input_poll(SDL_Event *event);

// A piece has landed and the game's state has this digest. A recording notes
// it; a replay that finds another digest has gone a different way and stops.
void input_landing(uint64_t digest);

// The table a replay starts from (REPLAY_TABLE_BYTES, as scores.dat holds
// it), or null outside a replay. A replay never reads or writes scores.dat.
const unsigned char *input_replay_table();

// Notes the table as it was read at start (REPLAY_TABLE_BYTES). Recording only.
void input_record_table(const unsigned char *bytes);

// The end of the run, with the digest of the table's bytes. A recording is
// written to its file; a replay says whether it went as recorded. Returns the
// exit status: 0, 1 when a replay diverged, 3 when an unfinished recording
// played to its end.
int input_finish(uint64_t table_digest);

#endif
