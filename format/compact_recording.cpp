// The compact recording's codes: see compact_recording.h and docs/replay-format.md.
#include "format/compact_recording.h"

#include <cstring>

const char COMPACT_MAGIC[] = "zelvo replay 3\n";
static_assert(sizeof COMPACT_MAGIC == COMPACT_MAGIC_BYTES + 1, "the magic line's length");

// The first line of the first compact layout.
static const char COMPACT_MAGIC_FIRST[] = "zelvo replay 2\n";

int compact_version(const std::string &file) {
    if (file.compare(0, COMPACT_MAGIC_BYTES, COMPACT_MAGIC) == 0) {
        return COMPACT_VERSION;
    }
    return file.compare(0, COMPACT_MAGIC_BYTES, COMPACT_MAGIC_FIRST) == 0 ? COMPACT_VERSION_FIRST
                                                                          : 0;
}

namespace {

// The codes' first bytes.
enum : unsigned char {
    PAIR_LAST = 0x7F,       // 0x00-0x7F: a reading in this frame, then one in the next
    TICKS_SAME = 0x80,      // 0x80-0x9F: a reading in this frame
    TICKS_NEXT = 0xA0,      // 0xA0-0xBF: a reading in the next frame
    TICKS_ANY = 0xC0,       // a reading: frames to advance, difference
    ADVANCE = 0xC1,         // frames to advance before the next item
    TIME = 0xC2,            // a wall-clock reading: its difference from the last
    LANDING = 0xC3,         // a landing: the digest
    END = 0xC4,             // the end: frames after the last item, the table's digest
    EVENT = 0xC5,           // any event: type and three fields
    KEY_DOWN_ANY = 0xC6,    // a key pressed without modifiers or character: its symbol
    KEY_UP_ANY = 0xC7,      // a key released likewise
    ANSWER = 0xC8,          // the answer to the last key event (the second layout on)
    KEY_DOWN_LISTED = 0xD0, // 0xD0-0xDF: a listed key pressed, by its place in KEYS
    KEY_UP_LISTED = 0xE0,   // 0xE0-0xEF: a listed key released
};

// The keys the game is played with, one byte each when pressed or released
// without modifiers or character: Backspace, Return, Escape, space, P, S, the
// four arrows and both Shift keys.
const uint32_t KEYS[] = {8, 13, 27, 32, 112, 115, 273, 274, 275, 276, 303, 304};
constexpr unsigned KEY_COUNT = sizeof KEYS / sizeof KEYS[0];

// SDL 1.2's key press and release types.
constexpr uint32_t KEY_DOWN_TYPE = 2;
constexpr uint32_t KEY_UP_TYPE = 3;

// The frame loop's shortest frame: a frame's first reading is expected this
// long after the last frame's first, or at once when that frame took longer.
constexpr uint32_t FRAME_MIN = 16; // ms

// Steps inside a frame at least this long (the game's own wait) are expected again.
constexpr uint32_t STEP_MIN = 16;   // ms
constexpr uint32_t STEP_MAX = 1000; // ms

// From the second layout on, a frame's second reading is expected the game's
// own step after its first when the last frame's step was that long (the
// running game waits 30 ms, and the clock has moved on a millisecond by its
// read), else one millisecond after it (the menus, a paused game). A fixed
// step leaves the clock's jitter alone in the differences, where the last
// step would add its own.
constexpr uint32_t STEP_GAME = 31; // ms
constexpr uint32_t STEP_SHORT = 1; // ms

// The second layout's pair byte: the two differences, each from -1 to 6 ms,
// plus one, in three bits each, and a bit for an answering key event after them.
constexpr uint32_t PAIR_BITS = 3;
constexpr uint32_t PAIR_SPAN = 1u << PAIR_BITS; // differences -1 to 6
constexpr unsigned PAIR_ANSWER = 0x40;

uint32_t zigzag(uint32_t difference) {
    int32_t d = static_cast<int32_t>(difference);
    return static_cast<uint32_t>(d) << 1 ^ static_cast<uint32_t>(d >> 31);
}

uint32_t unzigzag(uint32_t code) {
    return code >> 1 ^ (0u - (code & 1));
}

void put_varint(uint64_t value, std::string &out) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

void put_u64(uint64_t value, std::string &out) {
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// Reads the content's numbers; a read past the end says the content was cut.
struct Reader {
    const unsigned char *&at;
    const unsigned char *end;
    bool cut = false;
    bool bad = false; // a number too large or coded longer than needed

    bool varint(uint64_t max, uint64_t &value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at == end) {
                cut = true;
                return false;
            }
            uint64_t b = *at++;
            if (shift == 63 && b > 1) {
                break;
            }
            value |= (b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                // A last byte of 0 after others would code the same number longer.
                if ((b == 0 && shift > 0) || value > max) {
                    break;
                }
                return true;
            }
        }
        bad = true;
        return false;
    }

    bool u64(uint64_t &value) {
        if (end - at < 8) {
            at = end;
            cut = true;
            return false;
        }
        value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= static_cast<uint64_t>(at[i]) << (8 * i);
        }
        at += 8;
        return true;
    }
};

} // namespace

uint32_t CompactState::predict(uint32_t in_frame) const {
    if (ticked && in_frame == ticks_frame) {
        return ticks + step;
    }
    uint32_t due = frame_ticks + FRAME_MIN;
    return static_cast<int32_t>(ticks - due) > 0 ? ticks : due;
}

CompactState::CompactState(int layout)
    : version(layout), step(layout == COMPACT_VERSION_FIRST ? 0 : STEP_SHORT) {}

void CompactState::take(uint32_t in_frame, uint32_t value) {
    if (ticked && in_frame == ticks_frame) {
        uint32_t d = value - ticks;
        bool waited = d >= STEP_MIN && d < STEP_MAX;
        if (version == COMPACT_VERSION_FIRST) {
            step = waited ? d : 0;
        } else {
            step = waited ? STEP_GAME : STEP_SHORT;
        }
    } else {
        frame_ticks = value;
    }
    ticks = value;
    ticks_frame = in_frame;
    ticked = true;
    frame = in_frame;
}

bool CompactState::answer(CompactItem &event) const {
    if (!keyed) {
        return false;
    }
    event = CompactItem{};
    event.kind = CompactItem::EVENT;
    event.frame = frame;
    event.event[0] = key[0] == KEY_DOWN_TYPE ? KEY_UP_TYPE : KEY_DOWN_TYPE;
    event.event[1] = key[1];
    event.event[2] = key[2];
    return true;
}

void CompactState::take_event(const CompactItem &event) {
    if (event.event[0] == KEY_DOWN_TYPE || event.event[0] == KEY_UP_TYPE) {
        keyed = true;
        key[0] = event.event[0];
        key[1] = event.event[1];
        key[2] = event.event[2];
    }
}

// Whether `item` is the event that answers the last key event.
static bool answers(const CompactState &state, const CompactItem &item) {
    CompactItem answer;
    return item.kind == CompactItem::EVENT && state.answer(answer) &&
           memcmp(answer.event, item.event, sizeof answer.event) == 0;
}

std::string CompactEncoder::head(uint32_t seed, const unsigned char *table) {
    std::string out;
    put_varint(seed, out);
    out.append(reinterpret_cast<const char *>(table), COMPACT_TABLE_BYTES);
    return out;
}

std::string CompactEncoder::waiting() const {
    switch (waiting_) {
    case READING:
        // Alone, the reading takes the code of one reading in this frame.
        return std::string(1, static_cast<char>(TICKS_SAME | zigzag(waiting_code_ - 1)));
    case PAIR:
        return std::string(1, static_cast<char>(waiting_code_));
    case NOTHING:
        break;
    }
    return "";
}

void CompactEncoder::settle(std::string &out) {
    out += waiting();
    waiting_ = NOTHING;
}

void CompactEncoder::add(const CompactItem &item, std::string &out) {
    if (waiting_ == PAIR) {
        // The pair takes in the key event that answers the last one, right after it.
        if (item.frame == state_.frame && answers(state_, item)) {
            out += static_cast<char>(waiting_code_ | PAIR_ANSWER);
            waiting_ = NOTHING;
            state_.take_event(item);
            return;
        }
        settle(out);
    }
    if (waiting_ == READING) {
        // The reading that waits shares its byte with the next frame's first.
        if (item.kind == CompactItem::TICKS && item.frame == state_.frame + 1) {
            uint32_t code = static_cast<uint32_t>(item.value) - state_.predict(item.frame) + 1;
            if (code < PAIR_SPAN) {
                waiting_ = PAIR;
                waiting_code_ = code << PAIR_BITS | waiting_code_;
                state_.take(item.frame, static_cast<uint32_t>(item.value));
                return;
            }
        }
        settle(out);
    }
    uint32_t advance = item.frame - state_.frame;
    switch (item.kind) {
    case CompactItem::TICKS: {
        uint32_t value = static_cast<uint32_t>(item.value);
        uint32_t difference = value - state_.predict(item.frame);
        uint32_t code = zigzag(difference);
        if (advance == 0 && difference + 1 < PAIR_SPAN) {
            waiting_ = READING;
            waiting_code_ = difference + 1;
        } else if (advance <= 1 && code < 32) {
            out += static_cast<char>((advance == 0 ? TICKS_SAME : TICKS_NEXT) | code);
        } else {
            out += static_cast<char>(TICKS_ANY);
            put_varint(advance, out);
            put_varint(code, out);
        }
        state_.take(item.frame, value);
        return;
    }
    case CompactItem::END:
        out += static_cast<char>(END);
        put_varint(advance, out);
        put_u64(item.value, out);
        state_.frame = item.frame;
        return;
    default:
        break;
    }
    if (advance > 0) {
        out += static_cast<char>(ADVANCE);
        put_varint(advance, out);
        state_.frame = item.frame;
    }
    switch (item.kind) {
    case CompactItem::TIME: {
        uint64_t d = item.value - state_.time;
        out += static_cast<char>(TIME);
        put_varint(d << 1 ^ (0 - (d >> 63)), out);
        state_.time = item.value;
        break;
    }
    case CompactItem::LANDING:
        out += static_cast<char>(LANDING);
        put_u64(item.value, out);
        break;
    case CompactItem::EVENT: {
        const uint32_t *e = item.event;
        if (answers(state_, item)) {
            out += static_cast<char>(ANSWER);
            state_.take_event(item);
            break;
        }
        state_.take_event(item);
        bool plain_key = (e[0] == KEY_DOWN_TYPE || e[0] == KEY_UP_TYPE) && e[2] == 0 && e[3] == 0;
        if (plain_key) {
            unsigned listed = 0;
            while (listed < KEY_COUNT && KEYS[listed] != e[1]) {
                ++listed;
            }
            if (listed < KEY_COUNT) {
                out += static_cast<char>((e[0] == KEY_DOWN_TYPE ? KEY_DOWN_LISTED : KEY_UP_LISTED) +
                                         listed);
            } else {
                out += static_cast<char>(e[0] == KEY_DOWN_TYPE ? KEY_DOWN_ANY : KEY_UP_ANY);
                put_varint(e[1], out);
            }
            break;
        }
        out += static_cast<char>(EVENT);
        for (int i = 0; i < 4; ++i) {
            put_varint(e[i], out);
        }
        break;
    }
    default:
        break;
    }
}

bool CompactDecoder::head(uint32_t &seed, unsigned char *table) {
    Reader in{at_, end_};
    uint64_t value = 0;
    if (!in.varint(UINT32_MAX, value) || end_ - at_ < static_cast<ptrdiff_t>(COMPACT_TABLE_BYTES)) {
        return false;
    }
    seed = static_cast<uint32_t>(value);
    memcpy(table, at_, COMPACT_TABLE_BYTES);
    at_ += COMPACT_TABLE_BYTES;
    return true;
}

const char *CompactDecoder::ticks(uint32_t advance, uint32_t difference, CompactItem &item) {
    if (advance > UINT32_MAX - state_.frame) {
        return "frame number out of range";
    }
    item.kind = CompactItem::TICKS;
    item.frame = state_.frame + advance;
    uint32_t value = state_.predict(item.frame) + difference;
    item.value = value;
    state_.take(item.frame, value);
    return nullptr;
}

const char *CompactDecoder::next(CompactItem &item, bool &more) {
    item = CompactItem{};
    more = true;
    if (pair_waiting_) {
        pair_waiting_ = false;
        return ticks(1, pair_difference_, item);
    }
    if (answer_waiting_) {
        answer_waiting_ = false;
        state_.answer(item);
        state_.take_event(item);
        return nullptr;
    }
    if (at_ == end_) {
        more = false;
        return nullptr;
    }
    ++codes_;
    if (ended_) {
        return "data after the end";
    }
    unsigned char op = *at_++;
    if (op == ADVANCE) {
        // The advance belongs to the item that follows it, which no other advance may be.
        Reader in{at_, end_};
        uint64_t a = 0;
        if (!in.varint(UINT32_MAX, a)) {
            if (in.bad) {
                return "number out of range";
            }
            more = false;
            return nullptr;
        }
        if (a == 0 || a > UINT32_MAX - state_.frame) {
            return "frame number out of range";
        }
        state_.frame += static_cast<uint32_t>(a);
        if (at_ == end_) {
            more = false;
            return nullptr;
        }
        op = *at_++;
        if (op == ADVANCE || op == END || op < TICKS_ANY) {
            return "an advance before a clock reading or the end";
        }
    }
    Reader in{at_, end_};
    uint64_t a = 0, b = 0;
    const char *problem = nullptr;
    if (op <= PAIR_LAST) {
        if (state_.frame == UINT32_MAX) {
            return "frame number out of range";
        }
        pair_waiting_ = true;
        if (state_.version == COMPACT_VERSION_FIRST) {
            pair_difference_ = unzigzag(op >> 4);
            return ticks(0, unzigzag(op & 15), item);
        }
        if ((op & PAIR_ANSWER) != 0 && !state_.keyed) {
            return "no key event to answer";
        }
        answer_waiting_ = (op & PAIR_ANSWER) != 0;
        pair_difference_ = (op >> PAIR_BITS & (PAIR_SPAN - 1)) - 1;
        return ticks(0, (op & (PAIR_SPAN - 1)) - 1, item);
    }
    if (op < TICKS_ANY) {
        return ticks(op < TICKS_NEXT ? 0 : 1, unzigzag(op & 31), item);
    }
    switch (op) {
    case TICKS_ANY:
        if (in.varint(UINT32_MAX, a) && in.varint(UINT32_MAX, b)) {
            return ticks(static_cast<uint32_t>(a), unzigzag(static_cast<uint32_t>(b)), item);
        }
        break;
    case ANSWER:
        if (state_.version == COMPACT_VERSION_FIRST) {
            problem = "unknown code";
        } else if (!state_.answer(item)) {
            problem = "no key event to answer";
        }
        break;
    case TIME:
        if (in.varint(UINT64_MAX, a)) {
            uint64_t value = state_.time + (a >> 1 ^ (0 - (a & 1)));
            if (value > INT64_MAX) {
                return "time value out of range";
            }
            item.kind = CompactItem::TIME;
            item.value = state_.time = value;
        }
        break;
    case LANDING:
        if (in.u64(a)) {
            item.kind = CompactItem::LANDING;
            item.value = a;
        }
        break;
    case END:
        if (in.varint(UINT32_MAX, a) && in.u64(b)) {
            if (a > UINT32_MAX - state_.frame) {
                return "frame number out of range";
            }
            item.kind = CompactItem::END;
            item.frame = state_.frame + static_cast<uint32_t>(a);
            item.value = b;
            ended_ = true;
            return nullptr;
        }
        break;
    case EVENT:
        item.kind = CompactItem::EVENT;
        for (int i = 0; i < 4 && in.varint(i == 0 ? 255 : UINT32_MAX, a); ++i) {
            item.event[i] = static_cast<uint32_t>(a);
        }
        break;
    case KEY_DOWN_ANY:
    case KEY_UP_ANY:
        if (in.varint(UINT32_MAX, a)) {
            item.kind = CompactItem::EVENT;
            item.event[0] = op == KEY_DOWN_ANY ? KEY_DOWN_TYPE : KEY_UP_TYPE;
            item.event[1] = static_cast<uint32_t>(a);
        }
        break;
    default:
        if ((op & 0xF0) == KEY_DOWN_LISTED || (op & 0xF0) == KEY_UP_LISTED) {
            unsigned listed = op & 0x0F;
            if (listed < KEY_COUNT) {
                item.kind = CompactItem::EVENT;
                item.event[0] = (op & 0xF0) == KEY_DOWN_LISTED ? KEY_DOWN_TYPE : KEY_UP_TYPE;
                item.event[1] = KEYS[listed];
                break;
            }
        }
        problem = "unknown code";
        break;
    }
    if (problem != nullptr || in.bad) {
        return problem != nullptr ? problem : "number out of range";
    }
    if (in.cut) {
        // Cut in the middle of a code: what came before stands.
        at_ = end_;
        more = false;
        return nullptr;
    }
    item.frame = state_.frame;
    if (item.kind == CompactItem::EVENT) {
        state_.take_event(item);
    }
    return nullptr;
}
