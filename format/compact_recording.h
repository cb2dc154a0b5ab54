// The compact recording: the same game as the text recording (the seed, the
// table, every clock reading, every event, the landing digests, the end) in
// short codes, deflated. docs/replay-format.md describes it byte by byte.
//
// This part codes and decodes the inflated content only; it needs neither SDL
// nor a compression library, so the game, the page and the board all link it.
// format/compact_stream.h holds the compression, which each build links its own.
#ifndef ZELVO_FORMAT_COMPACT_RECORDING_H
#define ZELVO_FORMAT_COMPACT_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <string>

// The plain line before the compressed stream, which tells the formats apart:
// the one the writers make. The readers also take the line of the first
// compact layout, which recordings on players' disks may still have.
extern const char COMPACT_MAGIC[];
constexpr size_t COMPACT_MAGIC_BYTES = 15;

// The layout written, and the one before it, still read.
constexpr int COMPACT_VERSION = 3;
constexpr int COMPACT_VERSION_FIRST = 2;

// The compact layout whose first line starts `file` (COMPACT_VERSION or
// COMPACT_VERSION_FIRST), or 0 when it starts otherwise.
int compact_version(const std::string &file);

// Bytes of the high-score table stored whole at the start.
constexpr size_t COMPACT_TABLE_BYTES = 2080;

// The most a compact recording may inflate to, bytes: about ten hours of
// play. It bounds a reader's memory whatever the compressed file holds.
constexpr size_t COMPACT_MAX_CONTENT = 4u << 20;

// The most events a frame may hold: SDL 1.2's event queue.
constexpr uint32_t COMPACT_MAX_FRAME_EVENTS = 128;

// One item of a recording, in the order the game made them.
struct CompactItem {
    enum Kind : char {
        TICKS = 't',   // the clock read `value`, ms
        TIME = 'c',    // the wall clock read `value`, s
        EVENT = 'e',   // an event of type `event[0]` with fields `event[1..3]`
        LANDING = 'd', // a piece landed; `value` is the game's digest
        END = 'x',     // the run ended after `frame` frames; `value` is the table's digest
    };
    Kind kind = TICKS;
    uint32_t frame = 0;     // frames begun before it
    uint64_t value = 0;     // as the kind says
    uint32_t event[4] = {}; // EVENT only: type and its three fields
};

// What the writer and the reader both know of the items so far: the clock
// readings are coded as their difference from a prediction made from it, and
// a key's press or release may be coded as the answer to the last key event.
struct CompactState {
    explicit CompactState(int layout);

    int version;              // the layout, whose predictions these are
    uint32_t frame = 0;       // the frame of the last item
    uint32_t ticks = 0;       // the last clock reading, ms
    uint32_t frame_ticks = 0; // the first clock reading of the last frame that read it, ms
    uint32_t step = 0;        // the step expected between readings inside a frame, ms
    uint32_t ticks_frame = 0; // the frame of the last clock reading
    bool ticked = false;      // any clock reading yet
    uint64_t time = 0;        // the last wall-clock reading, s
    bool keyed = false;       // a key event yet
    uint32_t key[3] = {};     // the last key event's type, symbol and modifiers

    // The reading expected next in `frame`.
    uint32_t predict(uint32_t frame) const;
    // Takes a reading of `frame` into the predictions.
    void take(uint32_t frame, uint32_t value);
    // The answer to the last key event: its release after a press, its press
    // after a release, same symbol and modifiers, no character. False before
    // any key event.
    bool answer(CompactItem &event) const;
    // Takes an event into what the next answer is.
    void take_event(const CompactItem &event);
};

// Codes items into the inflated content, as the game makes them, in the
// layout COMPACT_VERSION.
class CompactEncoder {
public:
    // The seed and the table: the first bytes of the content.
    static std::string head(uint32_t seed, const unsigned char *table);

    // Codes one item onto `out`. A clock reading may wait for the next item,
    // which it shares a byte with, and that byte for the item after it, an
    // answering key event that it may take in; settle() writes what waits.
    void add(const CompactItem &item, std::string &out);

    // Writes what waits (a clock reading, or the byte of a pair), so that
    // `out` holds every item so far.
    void settle(std::string &out);

    // What settle() would write now, without writing it.
    std::string waiting() const;

private:
    CompactState state_{COMPACT_VERSION};
    enum { NOTHING, READING, PAIR } waiting_ = NOTHING; // what waits for the next item
    uint32_t waiting_code_ = 0; // READING: its difference from the prediction, plus one;
                                // PAIR: the pair's byte
};

// Reads the inflated content item by item.
class CompactDecoder {
public:
    // `content` stays the caller's and must outlive the decoder; `version`
    // is its layout, as compact_version() tells it from the file.
    CompactDecoder(const unsigned char *content, size_t size, int version = COMPACT_VERSION)
        : at_(content), end_(content + size), state_(version) {}

    // Reads the seed and the table. False when the content stops before them.
    bool head(uint32_t &seed, unsigned char *table);

    // The next item. Returns null with `more` true and the item filled; null
    // with `more` false at the end of the content (after the END item, or
    // where the content stops, even in the middle of a code, as a cut file
    // does); or the problem with a code that no writer makes.
    const char *next(CompactItem &item, bool &more);

    // Codes begun so far, for messages.
    size_t codes() const { return codes_; }

private:
    const char *ticks(uint32_t advance, uint32_t difference, CompactItem &item);

    const unsigned char *at_;
    const unsigned char *end_;
    size_t codes_ = 0;
    CompactState state_;
    bool pair_waiting_ = false;    // the second reading of a pair comes next
    uint32_t pair_difference_ = 0; // its difference from the prediction
    bool answer_waiting_ = false;  // after it, the answer to the last key event
    bool ended_ = false;
};

#endif
