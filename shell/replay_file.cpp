// The replay file's text: written at the end of a recording, read and checked
// whole before a playback opens its window.
#include "shell/replay_file.h"
#include "format/recording_numbers.h"

#include "format/compact_stream.h"

#include <SDL/SDL.h>

#include <cinttypes>
#include <cstdio>
#include <string_view>

// Turns a replay into text or into the compact form and back, checking what it reads. In both
// forms a head with the seed and the table comes first, then records in frame order, then an
// optional end that marks the run as finished. replay_read picks the reader; text lines go through
// parse_record, compact items through record_of, and both meet in take_record, which keeps the
// rules that span records. A reader returns null or a message, and hands back the line or code it
// had reached. A failed read can leave the replay partly filled, so the result must be checked
// before the replay is used.
const char REPLAY_VERSION_LINE[] = "zelvo replay 1";

namespace {

const char HEX[] = "0123456789abcdef";

// The fields of a line, split at single blanks, pointing into the text.
struct Fields {
    static constexpr size_t MAX = 6; // an event's line has the most
    std::string_view at[MAX];
    size_t count = 0; // MAX + 1 when the line has more fields than any record
};

// Cuts at each blank without skipping any, so two blanks in a row or one at the end make an empty
// field, and an empty line gives one empty field. The views are good only as long as the text they
// point into.
Fields split(std::string_view line) {
    Fields f;
    for (;;) {
        size_t blank = line.find(' ');
        // Tested before the store, so a seventh field never lands outside the array. The count of
        // 7 then matches no record's wanted number, and the line is refused.
        if (f.count == Fields::MAX) {
            f.count = Fields::MAX + 1;
            return f;
        }
        f.at[f.count++] = line.substr(0, blank);
        if (blank == std::string_view::npos) {
            return f;
        }
        line.remove_prefix(blank + 1);
    }
}

// A decimal number of at most `max`, read as the score board reads it too.
bool decimal(std::string_view text, uint64_t max, uint64_t &value) {
    return read_recording_number(text, max, value);
}

// Capitals give -1 like any other character, so a digest or a table has just one accepted
// spelling, the one the writers here produce.
int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    return -1;
}

// Exactly 2 * size lower-case hex digits into `out`.
bool hex_bytes(std::string_view text, unsigned char *out, size_t size) {
    // The exact length is checked first, so the loop can read two digits for each byte without
    // running past the text. On a bad digit further on, the bytes before it are already in `out`.
    if (text.size() != 2 * size) {
        return false;
    }
    for (size_t i = 0; i < size; ++i) {
        int high = hex_digit(text[2 * i]);
        int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // The first digit is the high half: "a1" gives 10 << 4 | 1, which is 161.
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// A 64-bit digest as 16 hex digits, most significant first.
bool hex_digest(std::string_view text, uint64_t &value) {
    unsigned char bytes[8];
    if (!hex_bytes(text, bytes, sizeof bytes)) {
        return false;
    }
    value = 0;
    for (unsigned char b : bytes) {
        // Earlier bytes move up as later ones come in, so the value does not depend on the
        // machine's byte order: sixteen digits ending in "0102" with zeros before them give 258.
        value = value << 8 | b;
    }
    return true;
}

// The largest value each of an event's three fields may hold, by event type;
// fields that a type does not have must be 0.
bool event_fields_fit(uint64_t type, const uint32_t (&args)[3]) {
    // Zeros stand for types without a case below: such an event passes only with all three fields
    // 0.
    uint32_t max[3] = {0, 0, 0};
    switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: // key symbol, modifiers, character
        max[0] = SDLK_LAST - 1;
        max[1] = 0xFFFF;
        max[2] = 0xFFFF;
        break;
    case SDL_MOUSEMOTION: // x, y, buttons held
        max[0] = 0xFFFF;
        max[1] = 0xFFFF;
        max[2] = 0xFF;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: // button, x, y
        max[0] = 0xFF;
        max[1] = 0xFFFF;
        max[2] = 0xFFFF;
        break;
    default:
        break;
    }
    return args[0] <= max[0] && args[1] <= max[1] && args[2] <= max[2];
}

// Reads one record line into `record`. Returns null or the problem.
const char *parse_record(const Fields &f, ReplayRecord &record) {
    // An empty first field is turned away here too, which makes reading its first character below
    // sound.
    if (f.at[0].size() != 1) {
        return "unknown record";
    }
    size_t wanted = 0;
    switch (f.at[0][0]) {
    case ReplayRecord::TICKS:
    case ReplayRecord::TIME:
    case ReplayRecord::LANDING:
        wanted = 3;
        break;
    case ReplayRecord::EVENT:
        wanted = 6;
        break;
    default:
        return "unknown record";
    }
    // Must come before the fields are read: past the count, the array holds empty views, not text
    // from the line.
    if (f.count != wanted) {
        return "wrong number of fields";
    }
    // The cast is sound because the switch above let through only letters that are kinds. Value
    // and frame start at 0 and are filled in as their fields pass.
    record = ReplayRecord{0, 0, static_cast<ReplayRecord::Kind>(f.at[0][0])};
    uint64_t frame = 0;
    if (!decimal(f.at[1], UINT32_MAX, frame)) {
        return "frame number out of range";
    }
    record.frame = static_cast<uint32_t>(frame);
    switch (record.kind) {
    case ReplayRecord::TICKS:
        return decimal(f.at[2], UINT32_MAX, record.value) ? nullptr : "clock value out of range";
    case ReplayRecord::TIME:
        return decimal(f.at[2], INT64_MAX, record.value) ? nullptr : "time value out of range";
    case ReplayRecord::LANDING:
        return hex_digest(f.at[2], record.value) ? nullptr : "bad digest";
    case ReplayRecord::EVENT:
        break;
    }
    uint64_t type = 0;
    // Highest type is one below SDL_NUMEVENTS, the same bound record_of puts on a compact item.
    if (!decimal(f.at[2], SDL_NUMEVENTS - 1, type)) {
        return "event type out of range";
    }
    uint32_t fields[3];
    for (int i = 0; i < 3; ++i) {
        uint64_t field = 0;
        if (!decimal(f.at[3 + i], UINT32_MAX, field)) {
            return "event field out of range";
        }
        fields[i] = static_cast<uint32_t>(field);
    }
    // The loop only made sure that each field fits 32 bits; the tighter limits depend on the type,
    // so they are checked once all three are known.
    if (!event_fields_fit(type, fields)) {
        return "event field out of range";
    }
    record = ReplayRecord::event(record.frame, static_cast<uint32_t>(type), fields);
    return nullptr;
}

// Adds a record read from a file of either form: frames never go back, and a
// frame holds no more events than SDL's queue can.
const char *take_record(Replay &replay, const ReplayRecord &record, uint32_t &frame_events) {
    if (!replay.records.empty()) {
        uint32_t last = replay.records.back().frame;
        if (last > record.frame) {
            return "frame numbers go backwards";
        }
        // Compared with the last record of any kind, so a clock reading that opens a new frame
        // resets the count as well. Records that share a frame keep it running.
        if (last != record.frame) {
            frame_events = 0;
        }
    }
    if (record.kind == ReplayRecord::EVENT && ++frame_events > COMPACT_MAX_FRAME_EVENTS) {
        return "more than 128 events in a frame";
    }
    replay.records.push_back(record);
    return nullptr;
}

// The record of an item of the compact form, checked as a text line is.
const char *record_of(const CompactItem &item, ReplayRecord &record) {
    switch (item.kind) {
    case CompactItem::TICKS:
        record = {item.value, item.frame, ReplayRecord::TICKS};
        return nullptr;
    case CompactItem::TIME:
        record = {item.value, item.frame, ReplayRecord::TIME};
        return nullptr;
    case CompactItem::LANDING:
        record = {item.value, item.frame, ReplayRecord::LANDING};
        return nullptr;
    case CompactItem::EVENT:
        break;
    // decode_items handles the end itself before it calls this, since an end fills the replay's
    // own fields and makes no record.
    case CompactItem::END:
        return "unknown record";
    }
    if (item.event[0] >= SDL_NUMEVENTS) {
        return "event type out of range";
    }
    const uint32_t fields[3] = {item.event[1], item.event[2], item.event[3]};
    if (!event_fields_fit(item.event[0], fields)) {
        return "event field out of range";
    }
    record = ReplayRecord::event(item.frame, item.event[0], fields);
    return nullptr;
}

// Decodes the content's items into `replay`, or only counts them when
// `replay` is null. Returns null or the problem, with the code it is in.
const char *decode_items(const std::string &content, int version, Replay *replay, size_t &items,
                         size_t &code) {
    // A fresh decoder for each call, so the counting pass and the filling pass both start at the
    // first byte.
    CompactDecoder in(reinterpret_cast<const unsigned char *>(content.data()), content.size(),
                      version);
    // Takes the seed, the table and the end when there is no replay to fill. Its record list stays
    // empty, so the counting pass does not compare frame numbers; the filling pass does.
    Replay head;
    Replay &out = replay != nullptr ? *replay : head;
    items = 0;
    code = 0;
    if (!in.head(out.seed, out.table)) {
        return "ends before its table";
    }
    uint32_t frame_events = 0;
    for (;;) {
        CompactItem item;
        bool more = false;
        const char *problem = in.next(item, more);
        // Updated before the problem is looked at, so a failure is reported with the decoder's
        // count at that moment.
        code = in.codes();
        if (problem != nullptr || !more) {
            return problem;
        }
        if (item.kind == CompactItem::END) {
            if (!out.records.empty() && out.records.back().frame > item.frame) {
                return "frame numbers go backwards";
            }
            out.frames = item.frame;
            out.table_digest = item.value;
            out.finished = true;
            // Goes on after the end, leaving it to the decoder to say whether the content stops
            // there or holds a problem.
            continue;
        }
        ReplayRecord record;
        if (const char *bad = record_of(item, record)) {
            return bad;
        }
        ++items;
        if (replay == nullptr) {
            continue;
        }
        if (const char *bad = take_record(out, record, frame_events)) {
            return bad;
        }
    }
}

} // namespace

// FNV-1a: xor first, then multiply, wrapping at 64 bits. The value carries over from call to call,
// so feeding data in pieces gives the same digest as feeding it at once, but the order of the
// bytes matters.
void Digest::bytes(const void *data, size_t size) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        value ^= p[i];
        value *= 0x100000001b3ull; // the FNV prime
    }
}

// Feeds the number lowest byte first on any machine, so digests can be compared between machines:
// 258 goes in as 2, 1, 0, 0, and -1 as four bytes of 255.
void Digest::number(int32_t n) {
    uint32_t u = static_cast<uint32_t>(n);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 24)};
    bytes(b, sizeof b);
}

// Writes the three lines that replay_parse expects by position: version, seed, table.
std::string replay_head_text(const Replay &replay) {
    std::string text = REPLAY_VERSION_LINE;
    text += "\nseed " + std::to_string(replay.seed) + "\ntable ";
    for (unsigned char b : replay.table) {
        text += HEX[b >> 4];
        text += HEX[b & 15];
    }
    return text + '\n';
}

void replay_record_text(const ReplayRecord &r, std::string &text) {
    // Room to spare: an event line, the longest, has a letter, five numbers of up to ten digits
    // with a blank before each, and a newline, 57 characters in all.
    char line[96];
    if (r.kind == ReplayRecord::EVENT) {
        snprintf(line, sizeof line,
                 "e %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 "\n", r.frame,
                 r.event_type(), r.field(0), r.field(1), r.field(2));
    } else if (r.kind == ReplayRecord::LANDING) {
        // Padded with zeros to 16 digits, because hex_digest refuses any other length.
        snprintf(line, sizeof line, "d %" PRIu32 " %016" PRIx64 "\n", r.frame, r.value);
    } else {
        snprintf(line, sizeof line, "%c %" PRIu32 " %" PRIu64 "\n", r.kind, r.frame, r.value);
    }
    text += line;
}

std::string replay_end_text(const Replay &replay) {
    char line[64];
    snprintf(line, sizeof line, "end %" PRIu32 " %016" PRIx64 "\n", replay.frames,
             replay.table_digest);
    return line;
}

std::string replay_text(const Replay &replay) {
    std::string text = replay_head_text(replay);
    for (const ReplayRecord &r : replay.records) {
        replay_record_text(r, text);
    }
    // An unfinished replay gets no end line, and replay_parse reads that absence back as
    // unfinished.
    return replay.finished ? text + replay_end_text(replay) : text;
}

const char *replay_parse(const std::string &text, Replay &replay, int &line) {
    replay = Replay{};
    line = 0;
    if (text.size() > REPLAY_MAX_BYTES) {
        return "file too large";
    }
    // One record a line at the most: the list is made once, at its size.
    size_t lines = 0;
    for (char ch : text) {
        lines += ch == '\n';
    }
    // Three lines belong to the head. The test keeps the unsigned subtraction from wrapping to a
    // huge size on a shorter text. A head, ten records and an end make 14 lines and reserve 11
    // places, one more than needed.
    replay.records.reserve(lines > 3 ? lines - 3 : 0);
    size_t pos = 0;
    bool ended = false;
    uint32_t frame_events = 0; // events in the frame of the last record
    while (pos < text.size()) {
        ++line;
        // Comes before the search for a newline, so even a fragment after the end is an error, not
        // a line cut short.
        if (ended) {
            return "text after the end line";
        }
        size_t newline = text.find('\n', pos);
        if (newline == std::string::npos) {
            // Writing stopped in the middle of a line: what came before stands.
            if (line <= 3) {
                return "last line cut short";
            }
            --line;
            break;
        }
        if (newline - pos > REPLAY_LINE_MAX) {
            return "line too long";
        }
        std::string_view whole = std::string_view(text).substr(pos, newline - pos);
        Fields f = split(whole);
        pos = newline + 1;
        uint64_t number = 0;
        if (line == 1) {
            if (whole != REPLAY_VERSION_LINE) {
                return "not a replay file of this version";
            }
        } else if (line == 2) {
            if (f.count != 2 || f.at[0] != "seed" || !decimal(f.at[1], UINT32_MAX, number)) {
                return "no seed";
            }
            replay.seed = static_cast<uint32_t>(number);
        } else if (line == 3) {
            if (f.count != 2 || f.at[0] != "table" ||
                !hex_bytes(f.at[1], replay.table, sizeof replay.table)) {
                return "no table";
            }
        } else if (f.at[0] == "end") {
            if (f.count != 3 || !decimal(f.at[1], UINT32_MAX, number)) {
                return "bad end line";
            }
            replay.frames = static_cast<uint32_t>(number);
            // The end may fall in the last record's frame, but not before it.
            if (!replay.records.empty() && replay.records.back().frame > replay.frames) {
                return "frame numbers go backwards";
            }
            if (!hex_digest(f.at[2], replay.table_digest)) {
                return "bad digest";
            }
            ended = true;
        } else {
            ReplayRecord record;
            if (const char *problem = parse_record(f, record)) {
                return problem;
            }
            if (const char *problem = take_record(replay, record, frame_events)) {
                return problem;
            }
        }
    }
    if (line == 0) {
        return "empty file";
    }
    if (line < 3) {
        ++line;
        return "ends before its table";
    }
    replay.finished = ended;
    return nullptr;
}

// The opposite of record_of, shared by replay_compact and RecordFile::add so that both code a
// record alike.
CompactItem replay_item(const ReplayRecord &r) {
    CompactItem item;
    item.frame = r.frame;
    item.value = r.value;
    switch (r.kind) {
    case ReplayRecord::TICKS:
        item.kind = CompactItem::TICKS;
        break;
    case ReplayRecord::TIME:
        item.kind = CompactItem::TIME;
        break;
    case ReplayRecord::LANDING:
        item.kind = CompactItem::LANDING;
        break;
    case ReplayRecord::EVENT:
        item.kind = CompactItem::EVENT;
        // An event travels in the item's own array, type first and its three fields after it, so
        // the value is cleared.
        item.value = 0;
        item.event[0] = r.event_type();
        for (int i = 0; i < 3; ++i) {
            item.event[1 + i] = r.field(i);
        }
        break;
    }
    return item;
}

std::string replay_compact(const Replay &replay) {
    std::string content = CompactEncoder::head(replay.seed, replay.table);
    CompactEncoder codes;
    for (const ReplayRecord &r : replay.records) {
        codes.add(replay_item(r), content);
    }
    if (replay.finished) {
        CompactItem end;
        end.kind = CompactItem::END;
        end.frame = replay.frames;
        end.value = replay.table_digest;
        codes.add(end, content);
    }
    // A clock reading may still be waiting for its pair when the records run out without an end;
    // this puts it into the content before compression.
    codes.settle(content);
    std::string file = COMPACT_MAGIC;
    CompactDeflate stream;
    stream.put(content, file, true);
    return file;
}

const char *replay_compact_parse(const std::string &file, Replay &replay, size_t &code) {
    replay = Replay{};
    code = 0;
    if (file.size() > REPLAY_MAX_BYTES) {
        return "file too large";
    }
    std::string content;
    if (const char *problem = compact_content(file, content)) {
        return problem;
    }
    // Counted first, so that the list is made once at its size.
    size_t items = 0;
    int version = compact_version(file);
    // The first pass finds bad codes and event fields before memory is set aside for the list;
    // frame order and events per frame are left to the second.
    if (const char *problem = decode_items(content, version, nullptr, items, code)) {
        return problem;
    }
    replay.records.reserve(items);
    return decode_items(content, version, &replay, items, code);
}

const char *replay_read(const std::string &file, Replay &replay, std::string &where) {
    where.clear();
    // Version 0 means the file is not in the compact form, so it is read as text, where the first
    // line decides whether it is a replay at all.
    if (compact_version(file) != 0) {
        size_t code = 0;
        const char *problem = replay_compact_parse(file, replay, code);
        // A count of 0 means that the problem has no place to name, such as a file that is too
        // large, and `where` stays empty.
        if (problem != nullptr && code > 0) {
            where = "code " + std::to_string(code);
        }
        return problem;
    }
    int line = 0;
    const char *problem = replay_parse(file, replay, line);
    if (problem != nullptr && line > 0) {
        where = "line " + std::to_string(line);
    }
    return problem;
}
