// Names, recordings' outer form and the verifier's answer.
#include "board/checks.h"

#include <nlohmann/json.hpp>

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

// Characters that print nothing or reorder what follows them would let a
// name pose as another on the page.
bool printable(uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
        return false;
    }
    if (cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
        (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFF) ||
        (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) {
        return false;
    }
    return true;
}

// A decimal number without sign, blank or leading zero, at most `max`.
bool parse_number(const std::string &s, uint64_t max, uint64_t &value) {
    if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == '0')) {
        return false;
    }
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (max - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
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

} // namespace

bool valid_name(const std::string &name) {
    size_t characters = 0;
    uint32_t cp = 0, first = 0, last = 0;
    for (size_t i = 0; i < name.size();) {
        if (!next_code_point(name, i, cp) || !printable(cp)) {
            return false;
        }
        if (characters == 0) {
            first = cp;
        }
        last = cp;
        if (++characters > MAX_NAME_CHARACTERS) {
            return false;
        }
    }
    return characters > 0 && first != ' ' && last != ' ';
}

std::optional<RecordingFacts> read_recording_facts(const std::string &text, std::string &why) {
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
                why = "its first line is not \"zelvo replay 1\"";
                return std::nullopt;
            }
        } else if (line_number == 1) {
            uint64_t seed = 0;
            if (line.compare(0, 5, "seed ") != 0 ||
                !parse_number(line.substr(5), UINT32_MAX, seed)) {
                why = "its second line is not a seed";
                return std::nullopt;
            }
            facts.seed = static_cast<uint32_t>(seed);
        } else if (line.compare(0, 2, "t ") == 0) {
            // "t FRAME VALUE": the verifier checks the frame; here only the value counts.
            size_t blank = line.find(' ', 2);
            uint64_t value = 0;
            if (blank == std::string::npos ||
                !parse_number(line.substr(blank + 1), UINT32_MAX, value)) {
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
            v.games.push_back(game);
        }
    } else if (v.verdict != "bad") {
        return std::nullopt;
    }
    return v;
}
