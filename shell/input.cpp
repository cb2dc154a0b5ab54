// The input layer: the clock, the wall clock, the waits and the event queue,
// straight through, noted for a recording, or played back from one.
#include "shell/input.h"
#include "shell/device_keys.h"
#include "shell/kd.h"
#include "shell/pads.h"
#include "shell/record_file.h"
#include "shell/replay_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A recording being written or played back: the tape of the game's reads.
struct Tape {
    InputMode mode = INPUT_LIVE;
    ReplayOptions options;  // replay: pace, window and who hears the end
    RecordFile file;        // record: where the recording is written as the game goes
    Uint32 ticks = 0;       // record: the clock's last reading, ms
    Replay replay;          // record: its first lines and its end; replay: read from the file
    size_t next = 0;        // replay: the record the game's next read must match
    uint32_t frame = 0;     // frames begun so far
    bool paced = false;     // replay: the clocks below have been taken
    Uint32 due = 0;         // replay: the real clock when the last tick read was due, ms
    Uint32 last_played = 0; // replay: that read's recorded value, ms
};

// The most a paced replay waits for one clock reading, ms: more than any wait
// of the game's own (the clearing effect's 75 steps of 5 ms are the longest),
// so a recorded game keeps its pace, while a clock that jumps ahead (a
// stalled machine, or a doctored file) costs no more than this.
constexpr Uint32 PACE_STEP_MAX = 500;

// The longest a replay's wait goes without looking for a quit request, ms: a frame.
constexpr Uint32 QUIT_LOOK_MS = 16;

// Null in a normal run. A plain pointer on purpose: the command line sets it
// up before the game's global objects are built, so it must need no
// constructor of its own that could run later and wipe it.
Tape *tape = nullptr;

// The most a recording's content holds, bytes. Constant-initialised, as the tape.
size_t record_limit = COMPACT_MAX_CONTENT;

// A seed given on the command line, in place of the wall clock. Plain values,
// set before the globals are built, like the tape.
bool seed_fixed = false;
uint32_t fixed_seed = 0;

// Says how the replay ended: to whoever asked to hear it, or in one line on
// standard output. Returns the exit status that goes with it.
int report_end(ReplayEnd how, uint32_t frame) {
    static const struct {
        const char *line; // printf format with the frame number
        int status;
    } ends[] = {
        {"replay ok: %u frames\n", 0},           // REPLAY_OK
        {"replay diverged at frame %u\n", 1},    // REPLAY_DIVERGED
        {"replay ended early at frame %u\n", 3}, // REPLAY_UNFINISHED
        {"replay stopped at frame %u\n", 1},     // REPLAY_STOPPED
    };
    if (tape->options.ended != nullptr) {
        tape->options.ended(how, frame, nullptr);
    } else {
        printf(ends[how].line, static_cast<unsigned>(frame));
    }
    fflush(stdout);
    return ends[how].status;
}

// The replay ends here, in the middle of the game's run.
[[noreturn]] void end_now(ReplayEnd how, uint32_t frame) {
    exit(report_end(how, frame));
}

// The replay has gone another way than the recording: said once, and the run ends.
[[noreturn]] void diverged() {
    end_now(REPLAY_DIVERGED, tape->frame);
}

// The game wants a read that the file does not hold. A recording cut off by
// a crash or a kill has played all it holds: it ends at the last frame whose
// reads were all there. A whole recording has gone another way.
[[noreturn]] void out_of_records() {
    if (tape->replay.finished) {
        diverged();
    }
    end_now(REPLAY_UNFINISHED, tape->frame > 0 ? tape->frame - 1 : 0);
}

// Lets the replay's watcher look at the game before it reads again.
void watch() {
    if (tape->options.watch != nullptr) {
        tape->options.watch();
    }
}

// The record the game's next read of `kind` must match, in this frame.
const ReplayRecord &expect(ReplayRecord::Kind kind) {
    watch();
    const std::vector<ReplayRecord> &records = tape->replay.records;
    if (tape->next >= records.size()) {
        out_of_records();
    }
    if (records[tape->next].kind != kind || records[tape->next].frame != tape->frame) {
        diverged();
    }
    return records[tape->next++];
}

// Notes one record of the current frame.
void note(const ReplayRecord &record) {
    tape->file.add(record);
}

// Notes one value read in the current frame.
void note(ReplayRecord::Kind kind, uint64_t value) {
    note({value, tape->frame, kind});
}

// Set by SIGINT or SIGTERM during a watched replay.
volatile sig_atomic_t quit_signal = 0;

void on_quit_signal(int) {
    quit_signal = 1;
}

// Whether the player or the system asked a watched replay to end: SIGINT,
// SIGTERM or the window closed. The window's own events are taken and
// dropped, so it stays responsive while the recorded ones play, and a
// window that lost its picture has the next frame sent; nothing real ever
// reaches the game. A replay nobody watches leaves them unread.
bool quit_requested() {
    if (quit_signal) {
        return true;
    }
    if (tape->options.windowless) {
        return false;
    }
    SDL_Event dropped;
    while (SDL_PollEvent(&dropped)) {
        if (dropped.type == SDL_QUIT) {
            return true;
        }
        if (dropped.type == SDL_VIDEOEXPOSE) {
            forget_shown_frame();
        }
    }
    return false;
}

// Waits `ms` in a replay, looking for a quit request every frame, so that a
// replay asked to end does so within one frame even in a long wait.
void replay_wait(Uint32 ms) {
    for (;;) {
        if (quit_requested()) {
            end_now(REPLAY_STOPPED, tape->frame);
        }
        if (ms == 0) {
            return;
        }
        Uint32 slice = ms < QUIT_LOOK_MS ? ms : QUIT_LOOK_MS;
        SDL_Delay(slice);
        ms -= slice;
    }
}

// Keeps a paced replay on the recorded clock: each recorded step of the
// clock is waited for, from when the last reading was due, so that a replay
// that fell behind catches up. A step back is no wait, and no step waits
// more than PACE_STEP_MAX.
void keep_pace(Uint32 played) {
    Uint32 now = SDL_GetTicks();
    if (!tape->paced) {
        tape->paced = true;
        tape->due = now;
        tape->last_played = played;
        return;
    }
    Uint32 step = played - tape->last_played;
    tape->last_played = played;
    if (static_cast<Sint32>(step) < 0) {
        step = 0;
    }
    tape->due += step < PACE_STEP_MAX ? step : PACE_STEP_MAX;
    if (static_cast<Sint32>(tape->due - now) > 0) {
        replay_wait(tape->due - now);
    }
}

// The fields of an event that the handlers can see, as a recording stores them.
void event_fields(const SDL_Event &e, uint32_t (&args)[3]) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        args[0] = e.key.keysym.sym;
        args[1] = e.key.keysym.mod;
        args[2] = e.key.keysym.unicode;
        break;
    case SDL_MOUSEMOTION:
        args[0] = e.motion.x;
        args[1] = e.motion.y;
        args[2] = e.motion.state;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        args[0] = e.button.button;
        args[1] = e.button.x;
        args[2] = e.button.y;
        break;
    default:
        args[0] = args[1] = args[2] = 0;
        break;
    }
}

// The event a recording stored; the parser has checked that every field fits.
SDL_Event make_event(const ReplayRecord &r) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = static_cast<Uint8>(r.event_type());
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        e.key.state = e.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = static_cast<SDLKey>(r.field(0));
        e.key.keysym.mod = static_cast<SDLMod>(r.field(1));
        e.key.keysym.unicode = static_cast<Uint16>(r.field(2));
        break;
    case SDL_MOUSEMOTION:
        e.motion.x = static_cast<Uint16>(r.field(0));
        e.motion.y = static_cast<Uint16>(r.field(1));
        e.motion.state = static_cast<Uint8>(r.field(2));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.button.state = e.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.button = static_cast<Uint8>(r.field(0));
        e.button.x = static_cast<Uint16>(r.field(1));
        e.button.y = static_cast<Uint16>(r.field(2));
        break;
    default:
        break;
    }
    return e;
}

// The replay being loaded, whose end is reported as `options` asks.
const ReplayOptions *loading = nullptr;

// Reports a replay file that cannot be played, in one line, and ends the run.
[[noreturn]] void refuse(const char *path, const char *problem, const std::string &at = "") {
    // "line N" in a text recording, "code N" in a compact one.
    char where[48] = "";
    if (!at.empty()) {
        snprintf(where, sizeof where, "%s: ", at.c_str());
    }
    fprintf(stderr, "bad replay file %s: %s%s\n", path, where, problem);
    if (loading != nullptr && loading->ended != nullptr) {
        // The file's name is the caller's own; the problem is what it needs to hear.
        std::string reason = std::string(where) + problem;
        loading->ended(REPLAY_BAD, 0, reason.c_str());
    }
    exit(2);
}

// The whole of a replay file open at `fd`, which it closes, refusing anything
// but a regular file of a sane size.
std::string read_replay_file(int fd, const char *path) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        refuse(path, "not a regular file");
    }
    if (static_cast<unsigned long long>(st.st_size) > REPLAY_MAX_BYTES) {
        close(fd);
        refuse(path, "file too large");
    }
    // Read into a buffer of the file's size, so that reading costs no more than the file.
    std::string text;
    text.reserve(static_cast<size_t>(st.st_size) + 1);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            int err = errno;
            close(fd);
            refuse(path, strerror(err));
        }
        if (n == 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > REPLAY_MAX_BYTES) {
            close(fd);
            refuse(path, "file too large");
        }
    }
    close(fd);
    return text;
}

// The next event as the game sees it: a pad's events become the keys the
// device table makes of them, so that a recording notes only those keys.
int poll_devices(SDL_Event *event) {
    for (;;) {
        if (device_next(event)) {
            return 1;
        }
        if (!SDL_PollEvent(event)) {
            return 0;
        }
        if (!pads_event(*event)) {
            return 1;
        }
    }
}

} // namespace

InputMode input_mode() {
    return tape != nullptr ? tape->mode : INPUT_LIVE;
}

void input_record(const char *path) {
    tape = new Tape;
    tape->mode = INPUT_RECORD;
    tape->file.limit = record_limit;
    // Refused before the window opens, so no game is played for nothing.
    if (const char *problem = tape->file.create(path)) {
        fprintf(stderr, "Couldn't write the recording %s: %s\n", path, problem);
        exit(2);
    }
}

const char *input_record_flush() {
    if (input_mode() != INPUT_RECORD) {
        return nullptr;
    }
    tape->file.write_whole_frames();
    return tape->file.written_path();
}

void input_record_limit(size_t bytes) {
    record_limit = bytes;
}

// Reads and checks the recording open at `fd` (which it closes) into
// `replay`, refusing it in one line with status 2.
static void input_read_replay_from(int fd, const char *path, Replay &replay) {
    if (fd < 0) {
        refuse(path, strerror(errno));
    }
    std::string where;
    const char *problem = nullptr;
    // Under a memory limit too tight for the file, the file is refused like any other.
    try {
        problem = replay_read(read_replay_file(fd, path), replay, where);
    } catch (const std::bad_alloc &) {
        problem = "not enough memory to read it";
        where.clear();
    }
    if (problem != nullptr) {
        refuse(path, problem, where);
    }
}

void input_read_replay(const char *path, Replay &replay) {
    // Non-blocking, so that a FIFO given as the file cannot hold up the start.
    input_read_replay_from(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC), path, replay);
}

void input_replay(const char *path, const ReplayOptions &options) {
    input_replay_from(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC), path, options);
}

void input_replay_from(int fd, const char *path, const ReplayOptions &options) {
    loading = &options;
    Replay replay;
    input_read_replay_from(fd, path, replay);
    loading = nullptr;
    tape = new Tape;
    tape->mode = INPUT_REPLAY;
    tape->options = options;
    tape->replay = std::move(replay);
    // A watched replay ends at SIGINT or SIGTERM within a frame, in a long
    // wait too. Set before SDL starts, which then keeps these handlers.
    if (!options.windowless) {
        struct sigaction quit = {};
        quit.sa_handler = on_quit_signal;
        sigemptyset(&quit.sa_mask);
        sigaction(SIGINT, &quit, nullptr);
        sigaction(SIGTERM, &quit, nullptr);
    }
}

void input_fix_seed(uint32_t seed) {
    seed_fixed = true;
    fixed_seed = seed;
}

unsigned input_seed() {
    if (input_mode() == INPUT_REPLAY) {
        return tape->replay.seed;
    }
    unsigned seed = seed_fixed ? fixed_seed : static_cast<unsigned>(time(nullptr));
    if (input_mode() == INPUT_RECORD) {
        tape->replay.seed = seed;
    }
    return seed;
}

void input_frame() {
    if (tape != nullptr) {
        ++tape->frame;
    }
    if (input_mode() == INPUT_RECORD) {
        tape->file.frame_begins(tape->ticks);
    }
}

Uint32 input_ticks() {
    switch (input_mode()) {
    case INPUT_REPLAY: {
        Uint32 played = static_cast<Uint32>(expect(ReplayRecord::TICKS).value);
        if (!tape->options.fast) {
            keep_pace(played);
        }
        return played;
    }
    case INPUT_RECORD: {
        Uint32 ticks = SDL_GetTicks();
        note(ReplayRecord::TICKS, ticks);
        tape->ticks = ticks;
        device_clock(ticks);
        return ticks;
    }
    default: {
        Uint32 ticks = SDL_GetTicks();
        // Held pads and touch buttons repeat by the clock the game reads; a
        // replay takes their repeats from the recording instead.
        device_clock(ticks);
        return ticks;
    }
    }
}

time_t input_time(time_t *out) {
    time_t now = 0;
    switch (input_mode()) {
    case INPUT_REPLAY:
        now = static_cast<time_t>(expect(ReplayRecord::TIME).value);
        break;
    case INPUT_RECORD:
        now = time(nullptr);
        // A clock before 1970 is out of a recording's range; noted as 0.
        note(ReplayRecord::TIME, now > 0 ? static_cast<uint64_t>(now) : 0);
        now = now > 0 ? now : 0;
        break;
    default:
        return time(out);
    }
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

void input_delay(Uint32 ms) {
    // A fast replay skips the waits; a paced one waits as the game did,
    // ready to end at a quit request.
    if (input_mode() == INPUT_REPLAY) {
        if (!tape->options.fast) {
            replay_wait(ms);
        }
        return;
    }
    SDL_Delay(ms);
}

int input_poll(SDL_Event *event) {
    switch (input_mode()) {
    case INPUT_REPLAY: {
        if (quit_requested()) {
            end_now(REPLAY_STOPPED, tape->frame);
        }
        watch();
        const std::vector<ReplayRecord> &records = tape->replay.records;
        if (tape->next >= records.size() && !tape->replay.finished) {
            out_of_records(); // the frame's events may have been cut off
        }
        if (tape->next >= records.size() || records[tape->next].kind != ReplayRecord::EVENT ||
            records[tape->next].frame != tape->frame) {
            return 0;
        }
        *event = make_event(records[tape->next++]);
        return 1;
    }
    case INPUT_RECORD: {
        int got = poll_devices(event);
        if (got) {
            uint32_t args[3];
            event_fields(*event, args);
            note(ReplayRecord::event(tape->frame, event->type, args));
        }
        return got;
    }
    default:
        return poll_devices(event);
    }
}

void input_landing(uint64_t digest) {
    switch (input_mode()) {
    case INPUT_REPLAY:
        if (expect(ReplayRecord::LANDING).value != digest) {
            diverged();
        }
        break;
    case INPUT_RECORD:
        note(ReplayRecord::LANDING, digest);
        break;
    default:
        break;
    }
}

const unsigned char *input_replay_table() {
    return input_mode() == INPUT_REPLAY ? tape->replay.table : nullptr;
}

void input_record_table(const unsigned char *bytes) {
    if (input_mode() == INPUT_RECORD) {
        memcpy(tape->replay.table, bytes, REPLAY_TABLE_BYTES);
        // The start goes out at once: even a game killed at its start
        // leaves a recording that says so.
        tape->file.head(tape->replay.seed, tape->replay.table);
    }
}

int input_finish(uint64_t table_digest) {
    switch (input_mode()) {
    case INPUT_REPLAY: {
        watch();
        const Replay &replay = tape->replay;
        if (tape->next != replay.records.size()) {
            return report_end(REPLAY_DIVERGED, tape->frame);
        }
        // An unfinished recording holds no end to compare with: the run went
        // as far as it was recorded, and that is all it can say.
        if (!replay.finished) {
            return report_end(REPLAY_UNFINISHED, tape->frame);
        }
        if (tape->frame != replay.frames || table_digest != replay.table_digest) {
            return report_end(REPLAY_DIVERGED, tape->frame);
        }
        return report_end(REPLAY_OK, tape->frame);
    }
    case INPUT_RECORD: {
        tape->replay.frames = tape->frame;
        tape->replay.table_digest = table_digest;
        tape->replay.finished = true;
        // A recording that cannot be written costs the player nothing else.
        if (const char *problem = tape->file.finish(tape->replay.frames, table_digest)) {
            fprintf(stderr, "Couldn't write the recording %s: %s\n", tape->file.given(), problem);
        }
        return 0;
    }
    default:
        return 0;
    }
}
