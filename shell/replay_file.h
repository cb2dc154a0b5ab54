// The replay file: what a recorded game holds, and its text form.
//
// A game follows from three things: the seed given to srand, the events handed
// to the handlers in each frame and the clock values it reads. A replay file
// holds those, in the order the game read them, with a digest of the game at
// every landing and of the table at the end to tell whether a playback went the
// same way. docs/replay-format.md describes the text.
#ifndef ZELVO_SHELL_REPLAY_FILE_H
#define ZELVO_SHELL_REPLAY_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first line of every replay file; a new layout gets a new number.
extern const char REPLAY_VERSION_LINE[];

// Bytes of the table as scores.dat holds it, stored whole in a recording.
constexpr size_t REPLAY_TABLE_BYTES = 2080;

// Replay files larger than this are refused before they are read.
constexpr size_t REPLAY_MAX_BYTES = 64u << 20;

// The longest line a recording holds: the table's. Longer lines are refused.
constexpr size_t REPLAY_LINE_MAX = 6 + 2 * REPLAY_TABLE_BYTES;

// The most events one frame can hold: SDL 1.2's event queue keeps 128, and a
// frame hands the game what the queue held. A recording with more in one
// frame was not made by the game, and would only make its replay cost more.
constexpr size_t REPLAY_FRAME_EVENTS_MAX = 128;

// One value the game read, or one check, in the order of the game's run.
// Sixteen bytes, so that a replay's memory stays in proportion to its file.
struct ReplayRecord {
    enum Kind : char {
        TICKS = 't',   // SDL_GetTicks() returned `value`, ms
        TIME = 'c',    // time() returned `value`, s
        EVENT = 'e',   // SDL_PollEvent() gave an event: see event() for `value`
        LANDING = 'd', // a piece landed; `value` is the digest of the game
    };
    uint64_t value; // as the kind says
    uint32_t frame; // frames begun before the read; 0 during start-up
    Kind kind;

    // An event of SDL type `type` (at most 255) with its three fields by
    // type, as docs/replay-format.md lists them (each at most 0xFFFF): the
    // type in the low byte of `value`, the fields in 16 bits each above it.
    static ReplayRecord event(uint32_t frame, uint32_t type, const uint32_t (&fields)[3]) {
        uint64_t value = type & 0xFF;
        for (int i = 0; i < 3; ++i) {
            value |= static_cast<uint64_t>(fields[i] & 0xFFFF) << (8 + 16 * i);
        }
        return {value, frame, EVENT};
    }
    uint32_t event_type() const { return static_cast<uint32_t>(value & 0xFF); }
    uint32_t field(int i) const { return static_cast<uint32_t>(value >> (8 + 16 * i) & 0xFFFF); }
};
static_assert(sizeof(ReplayRecord) == 16, "a record stays small");

struct Replay {
    uint32_t seed = 0;                            // given to srand
    unsigned char table[REPLAY_TABLE_BYTES] = {}; // the table as it was read at start
    std::vector<ReplayRecord> records;            // in the order the game made them
    uint32_t frames = 0;                          // frames the game ran
    uint64_t table_digest = 0;                    // digest of the table's bytes at the end
    bool finished = false; // the end line is there; frames and table_digest are known
};

// The recording as text, ready to be written; the end line only when it is finished.
std::string replay_text(const Replay &replay);

// The parts of that text, for a recording written as the game goes: the
// first three lines, one record's line added to `text`, and the end line.
std::string replay_head_text(const Replay &replay);
void replay_record_text(const ReplayRecord &record, std::string &text);
std::string replay_end_text(const Replay &replay);

// Reads a recording from its text. Returns null, or why the text is no
// recording, with the line it stopped at in `line`. A recording that stops
// before its end line, as one cut off by a crash does, is read up to its last
// whole line and left unfinished.
const char *replay_parse(const std::string &text, Replay &replay, int &line);

// FNV-1a, 64 bits: a short digest that tells two states apart.
struct Digest {
    uint64_t value = 0xcbf29ce484222325ull; // the offset basis

    void bytes(const void *data, size_t size);
    // Adds a number as four bytes, least significant first, on every machine.
    void number(int32_t n);
};

#endif
