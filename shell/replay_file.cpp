// The replay file's text: written at the end of a recording, read and checked
// whole before a playback opens its window.
#include "shell/replay_file.h"

#include <SDL/SDL.h>

#include <cinttypes>
#include <cstdio>
#include <string_view>

const char REPLAY_VERSION_LINE[] = "zelvo replay 1";

namespace {

const char HEX[] = "0123456789abcdef";

// The fields of a line, split at single blanks, pointing into the text.
struct Fields {
    static constexpr size_t MAX = 6; // an event's line has the most
    std::string_view at[MAX];
    size_t count = 0; // MAX + 1 when the line has more fields than any record
};

Fields split(std::string_view line) {
    Fields f;
    for (;;) {
        size_t blank = line.find(' ');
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

// A decimal number of at most `max`: digits only, no sign, no blanks.
bool decimal(std::string_view text, uint64_t max, uint64_t &value) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        uint64_t digit = static_cast<uint64_t>(ch - '0');
        if (value > (max - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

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
    if (text.size() != 2 * size) {
        return false;
    }
    for (size_t i = 0; i < size; ++i) {
        int high = hex_digit(text[2 * i]);
        int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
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
        value = value << 8 | b;
    }
    return true;
}

// The largest value each of an event's three fields may hold, by event type;
// fields that a type does not have must be 0.
bool event_fields_fit(uint64_t type, const uint32_t (&args)[3]) {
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
    if (f.count != wanted) {
        return "wrong number of fields";
    }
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
    if (!event_fields_fit(type, fields)) {
        return "event field out of range";
    }
    record = ReplayRecord::event(record.frame, static_cast<uint32_t>(type), fields);
    return nullptr;
}

} // namespace

void Digest::bytes(const void *data, size_t size) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        value ^= p[i];
        value *= 0x100000001b3ull; // the FNV prime
    }
}

void Digest::number(int32_t n) {
    uint32_t u = static_cast<uint32_t>(n);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 24)};
    bytes(b, sizeof b);
}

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
    char line[96];
    if (r.kind == ReplayRecord::EVENT) {
        snprintf(line, sizeof line,
                 "e %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 "\n", r.frame,
                 r.event_type(), r.field(0), r.field(1), r.field(2));
    } else if (r.kind == ReplayRecord::LANDING) {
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
    replay.records.reserve(lines > 3 ? lines - 3 : 0);
    size_t pos = 0;
    bool ended = false;
    size_t frame_events = 0; // events of the last record's frame so far
    while (pos < text.size()) {
        ++line;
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
            if (!replay.records.empty() && replay.records.back().frame > record.frame) {
                return "frame numbers go backwards";
            }
            if (replay.records.empty() || replay.records.back().frame != record.frame) {
                frame_events = 0;
            }
            if (record.kind == ReplayRecord::EVENT && ++frame_events > REPLAY_FRAME_EVENTS_MAX) {
                return "more events in one frame than SDL's queue holds";
            }
            replay.records.push_back(record);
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
