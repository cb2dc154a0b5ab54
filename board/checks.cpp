// Names, recordings' outer form and the verifier's answer.
#include "board/checks.h"
#include "format/recording_numbers.h"

#include "format/compact_recording.h"
#include "format/compact_stream.h"

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include <cstdlib>

#include <cstring>

namespace {

// Decodes one UTF-8 character at `i`; false on anything malformed, overlong
// or a surrogate.
bool next_code_point(const std::string &s, size_t &i, uint32_t &cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    if (c < 0x80) {
        cp = c;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        extra = 3;
    } else {
        return false;
    }
    if (i + static_cast<size_t>(extra) >= s.size()) {
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char follow = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((follow & 0xC0) != 0x80) {
            return false;
        }
        cp = cp << 6 | (follow & 0x3F);
    }
    static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    i += static_cast<size_t>(extra) + 1;
    return true;
}

// A name is shown beside other players' names, so it must not be able to
// pass for another one or for nothing: no character that prints nothing,
// reorders the text around it, or is not assigned yet (a later Unicode may
// make it anything). Judged by Unicode's own tables, as utf8proc knows them.
bool printable(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CC: // controls
    case UTF8PROC_CATEGORY_CF: // formatting: joiners, direction marks, tags
    case UTF8PROC_CATEGORY_CO: // private use
    case UTF8PROC_CATEGORY_CS: // surrogates
    case UTF8PROC_CATEGORY_CN: // unassigned
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
        return false;
    case UTF8PROC_CATEGORY_ZS: // a space that looks like U+0020 but is another
        return cp == ' ';
    default:
        break;
    }
    if (utf8proc_get_property(cp)->ignorable) {
        return false;
    }
    // Letters and symbols that are drawn as nothing at all.
    switch (cp) {
    case 0x115F: // Hangul choseong filler
    case 0x1160: // Hangul jungseong filler
    case 0x3164: // Hangul filler
    case 0xFFA0: // halfwidth Hangul filler
    case 0x2800: // Braille pattern blank
        return false;
    default:
        return true;
    }
}

// A count in the verifier's answer: a whole number no game comes near
// overflowing, so it fits every column it is stored in.
bool count_field(const nlohmann::json &object, const char *key, int64_t &value) {
    auto field = object.find(key);
    if (field == object.end() || !field->is_number_unsigned() ||
        field->get<uint64_t>() > (uint64_t{1} << 52)) {
        return false;
    }
    value = static_cast<int64_t>(field->get<uint64_t>());
    return true;
}

const char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The seed and the clock's span of a compact recording: its content is
// inflated (within the replayer's own bound) and read up to where it stops.
std::optional<RecordingFacts> compact_facts(const std::string &file, std::string &why) {
    std::string content;
    if (const char *problem = compact_content(file, content)) {
        why = std::string("its compressed stream is unreadable (") + problem + ")";
        return std::nullopt;
    }
    CompactDecoder in(reinterpret_cast<const unsigned char *>(content.data()), content.size(),
                      compact_version(file));
    RecordingFacts facts;
    unsigned char table[COMPACT_TABLE_BYTES];
    if (!in.head(facts.seed, table)) {
        why = "it is too short";
        return std::nullopt;
    }
    bool ticks = false;
    for (;;) {
        CompactItem item;
        bool more = false;
        if (const char *problem = in.next(item, more)) {
            why = "code " + std::to_string(in.codes()) + " is not a recording's (" + problem + ")";
            return std::nullopt;
        }
        if (!more) {
            break;
        }
        if (item.kind == CompactItem::TICKS) {
            if (!ticks) {
                facts.first_tick = static_cast<uint32_t>(item.value);
                ticks = true;
            }
            facts.last_tick = static_cast<uint32_t>(item.value);
            ++facts.clock_reads;
        } else if (item.kind == CompactItem::EVENT) {
            ++facts.events;
        }
    }
    if (!ticks) {
        why = "it holds no clock readings";
        return std::nullopt;
    }
    return facts;
}

} // namespace

const char BASE64_PREFIX[] = "base64:";

std::optional<std::string> recording_bytes(const std::string &sent, std::string &why) {
    const size_t prefix = sizeof BASE64_PREFIX - 1;
    if (sent.compare(0, prefix, BASE64_PREFIX) != 0) {
        return sent;
    }
    // Strict: whole groups of four, padding only at the end, nothing else.
    size_t size = sent.size() - prefix;
    if (size % 4 != 0) {
        why = "its base64 is not whole groups of four characters";
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(size / 4 * 3);
    uint32_t bits = 0;
    size_t pads = 0;
    for (size_t i = prefix; i < sent.size(); ++i) {
        const char *digit = sent[i] == '\0' ? nullptr : strchr(BASE64_DIGITS, sent[i]);
        if (sent[i] == '=' && sent.size() - i <= 2) {
            ++pads;
            digit = BASE64_DIGITS;
        } else if (digit == nullptr || pads > 0) {
            why = "its base64 holds other characters";
            return std::nullopt;
        }
        bits = bits << 6 | static_cast<uint32_t>(digit - BASE64_DIGITS);
        if ((i - prefix) % 4 == 3) {
            bytes += static_cast<char>(bits >> 16);
            bytes += static_cast<char>(bits >> 8 & 0xFF);
            bytes += static_cast<char>(bits & 0xFF);
            bits = 0;
        }
    }
    bytes.resize(bytes.size() - pads);
    return bytes;
}

std::string recording_field(const std::string &bytes) {
    if (compact_version(bytes) == 0) {
        return bytes;
    }
    std::string out = BASE64_PREFIX;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        for (size_t k = 1; k < n; ++k) {
            group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + k]))
                     << (16 - 8 * k);
        }
        for (size_t k = 0; k < 4; ++k) {
            out += k <= n ? BASE64_DIGITS[group >> (18 - 6 * k) & 63] : '=';
        }
    }
    return out;
}

std::optional<std::string> valid_name(const std::string &name) {
    // Checked before normalising, so a long text costs nothing: no name of
    // 24 characters, accents and all, comes near this.
    if (name.size() > MAX_NAME_BYTES) {
        return std::nullopt;
    }
    for (size_t i = 0; i < name.size();) {
        uint32_t cp = 0;
        if (!next_code_point(name, i, cp)) {
            return std::nullopt;
        }
    }
    // NFC: one spelling for what looks the same ("é" as one character or as
    // "e" and an accent), so the stored name is the one shown and compared.
    utf8proc_uint8_t *composed = nullptr;
    utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(name.data()),
                     static_cast<utf8proc_ssize_t>(name.size()), &composed,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0) {
        return std::nullopt;
    }
    std::string normal(reinterpret_cast<const char *>(composed), static_cast<size_t>(length));
    free(composed);

    size_t characters = 0;
    uint32_t cp = 0, first = 0, last = 0;
    for (size_t i = 0; i < normal.size();) {
        if (!next_code_point(normal, i, cp) || !printable(static_cast<utf8proc_int32_t>(cp))) {
            return std::nullopt;
        }
        if (characters == 0) {
            first = cp;
        }
        last = cp;
        if (++characters > MAX_NAME_CHARACTERS) {
            return std::nullopt;
        }
    }
    if (characters == 0 || first == ' ' || last == ' ') {
        return std::nullopt;
    }
    return normal;
}

std::optional<RecordingFacts> read_recording_facts(const std::string &text, std::string &why) {
    if (compact_version(text) != 0) {
        return compact_facts(text, why);
    }
    for (char c : text) {
        if ((c < 0x20 || c > 0x7E) && c != '\n') {
            why = "it holds characters that no recording has";
            return std::nullopt;
        }
    }
    RecordingFacts facts;
    bool ticks = false;
    size_t line_number = 0;
    for (size_t start = 0; start < text.size(); ++line_number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line_number == 0) {
            if (line != "zelvo replay 1") {
                why = "its first line is not \"zelvo replay 1\", \"zelvo replay 2\" or \"zelvo "
                      "replay 3\"";
                return std::nullopt;
            }
        } else if (line_number == 1) {
            uint64_t seed = 0;
            if (line.compare(0, 5, "seed ") != 0 ||
                !read_recording_number(line.substr(5), UINT32_MAX, seed)) {
                why = "its second line is not a seed";
                return std::nullopt;
            }
            facts.seed = static_cast<uint32_t>(seed);
        } else if (line.compare(0, 2, "t ") == 0) {
            // "t FRAME VALUE": the verifier checks the frame; here only the value counts.
            size_t blank = line.find(' ', 2);
            uint64_t value = 0;
            if (blank == std::string::npos ||
                !read_recording_number(line.substr(blank + 1), UINT32_MAX, value)) {
                why = "line " + std::to_string(line_number + 1) + " is not a clock reading";
                return std::nullopt;
            }
            if (!ticks) {
                facts.first_tick = static_cast<uint32_t>(value);
                ticks = true;
            }
            facts.last_tick = static_cast<uint32_t>(value);
            ++facts.clock_reads;
        } else if (line.compare(0, 2, "e ") == 0) {
            ++facts.events;
        }
    }
    if (line_number < 2) {
        why = "it is too short";
        return std::nullopt;
    }
    if (!ticks) {
        why = "it holds no clock readings";
        return std::nullopt;
    }
    return facts;
}

std::optional<Verdict> read_verdict(const std::string &output) {
    std::string line = output.substr(0, output.find('\n'));
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    Verdict v;
    auto verdict = j.find("verdict");
    if (verdict == j.end() || !verdict->is_string()) {
        return std::nullopt;
    }
    v.verdict = verdict->get<std::string>();
    if (v.verdict != "ok" && v.verdict != "diverged" && v.verdict != "unfinished" &&
        v.verdict != "bad") {
        return std::nullopt;
    }
    auto reason = j.find("reason");
    if (reason != j.end() && reason->is_string()) {
        v.reason = reason->get<std::string>();
    }
    if (!count_field(j, "frames", v.frames) && v.verdict != "bad") {
        return std::nullopt;
    }
    auto games = j.find("games");
    if (games != j.end() && games->is_array()) {
        for (const nlohmann::json &g : *games) {
            if (!g.is_object()) {
                return std::nullopt;
            }
            VerifiedGame game;
            auto ended = g.find("ended");
            if (ended == g.end() || !ended->is_string() || !count_field(g, "score", game.score) ||
                !count_field(g, "tabs", game.tabs)) {
                return std::nullopt;
            }
            game.ended = ended->get<std::string>();
            // A verifier older than the game's speed setting says neither:
            // its games ran at the default and never moved while paused.
            if (g.contains("tabs_per_step") &&
                (!count_field(g, "tabs_per_step", game.tabs_per_step) ||
                 game.tabs_per_step < MIN_TABS_PER_STEP ||
                 game.tabs_per_step > MAX_TABS_PER_STEP)) {
                return std::nullopt;
            }
            auto paused = g.find("moved_while_paused");
            if (paused != g.end()) {
                if (!paused->is_boolean()) {
                    return std::nullopt;
                }
                game.moved_while_paused = paused->get<bool>();
            }
            v.games.push_back(game);
        }
    } else if (v.verdict != "bad") {
        return std::nullopt;
    }
    return v;
}
