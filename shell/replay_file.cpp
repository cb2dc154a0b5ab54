// The replay file's text: written at the end of a recording, read and checked
// whole before a playback opens its window.
#include "shell/replay_file.h"

#include <SDL/SDL.h>

#include <cinttypes>
#include <cstdio>

const char REPLAY_VERSION_LINE[] = "zelvo replay 1";

namespace {

const char HEX[] = "0123456789abcdef";

// The fields of a line, split at single blanks.
std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t blank = line.find(' ', start);
        fields.push_back(line.substr(start, blank - start));
        if (blank == std::string::npos) {
            return fields;
        }
        start = blank + 1;
    }
}

// A decimal number of at most `max`: digits only, no sign, no blanks.
bool decimal(const std::string &text, uint64_t max, uint64_t &value) {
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
bool hex_bytes(const std::string &text, unsigned char *out, size_t size) {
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
bool hex_digest(const std::string &text, uint64_t &value) {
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
const char *parse_record(const std::vector<std::string> &f, ReplayRecord &record) {
    if (f[0].size() != 1) {
        return "unknown record";
    }
    record = ReplayRecord{};
    uint64_t frame = 0;
    switch (f[0][0]) {
    case ReplayRecord::TICKS:
    case ReplayRecord::TIME:
    case ReplayRecord::LANDING:
        if (f.size() != 3) {
            return "wrong number of fields";
        }
        break;
    case ReplayRecord::EVENT:
        if (f.size() != 6) {
            return "wrong number of fields";
        }
        break;
    default:
        return "unknown record";
    }
    record.kind = static_cast<ReplayRecord::Kind>(f[0][0]);
    if (!decimal(f[1], UINT32_MAX, frame)) {
        return "frame number out of range";
    }
    record.frame = static_cast<uint32_t>(frame);
    switch (record.kind) {
    case ReplayRecord::TICKS:
        return decimal(f[2], UINT32_MAX, record.value) ? nullptr : "clock value out of range";
    case ReplayRecord::TIME:
        return decimal(f[2], INT64_MAX, record.value) ? nullptr : "time value out of range";
    case ReplayRecord::LANDING:
        return hex_digest(f[2], record.value) ? nullptr : "bad digest";
    case ReplayRecord::EVENT:
        if (!decimal(f[2], SDL_NUMEVENTS - 1, record.value)) {
            return "event type out of range";
        }
        for (int i = 0; i < 3; ++i) {
            uint64_t arg = 0;
            if (!decimal(f[3 + i], UINT32_MAX, arg)) {
                return "event field out of range";
            }
            record.args[i] = static_cast<uint32_t>(arg);
        }
        return event_fields_fit(record.value, record.args) ? nullptr : "event field out of range";
    }
    return "unknown record";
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
                 "e %" PRIu32 " %" PRIu64 " %" PRIu32 " %" PRIu32 " %" PRIu32 "\n", r.frame,
                 r.value, r.args[0], r.args[1], r.args[2]);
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
    size_t pos = 0;
    bool ended = false;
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
        std::vector<std::string> f = split(text.substr(pos, newline - pos));
        pos = newline + 1;
        uint64_t number = 0;
        if (line == 1) {
            if (f.size() != 3 || f[0] + " " + f[1] + " " + f[2] != REPLAY_VERSION_LINE) {
                return "not a replay file of this version";
            }
        } else if (line == 2) {
            if (f.size() != 2 || f[0] != "seed" || !decimal(f[1], UINT32_MAX, number)) {
                return "no seed";
            }
            replay.seed = static_cast<uint32_t>(number);
        } else if (line == 3) {
            if (f.size() != 2 || f[0] != "table" ||
                !hex_bytes(f[1], replay.table, sizeof replay.table)) {
                return "no table";
            }
        } else if (f[0] == "end") {
            if (f.size() != 3 || !decimal(f[1], UINT32_MAX, number)) {
                return "bad end line";
            }
            replay.frames = static_cast<uint32_t>(number);
            if (!replay.records.empty() && replay.records.back().frame > replay.frames) {
                return "frame numbers go backwards";
            }
            if (!hex_digest(f[2], replay.table_digest)) {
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
