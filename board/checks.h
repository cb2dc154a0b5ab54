// The form checks a submission passes before anything runs on it, and the
// reading of the verifier's answer. All of it reads text from strangers (or
// from a verifier that a stranger's recording may have confused), so every
// reader here is bounded and refuses what it does not expect.
#ifndef ZELVO_BOARD_CHECKS_H
#define ZELVO_BOARD_CHECKS_H

#include "board/storage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr size_t MAX_BODY_BYTES = 256 * 1024;
constexpr size_t MAX_NAME_CHARACTERS = 24;
// A name's bytes as sent, before they are looked at character by character.
constexpr size_t MAX_NAME_BYTES = 256;

// A name is valid UTF-8 that, in Unicode's normal form C, is 1 to 24
// printable characters: no control, formatting, private-use, unassigned or
// default-ignorable character, no space but U+0020 and no letter drawn as
// nothing, and no blank at either end. Returns the name in that form, which
// is the one stored and shown; nullopt when it is refused.
std::optional<std::string> valid_name(const std::string &name);

// What the board reads from the recording's own text before it is replayed.
struct RecordingFacts {
    uint32_t seed = 0;
    uint32_t first_tick = 0; // the first and last clock readings, in ms
    uint32_t last_tick = 0;
    int64_t clock_reads = 0; // every frame reads the clock, so no more frames replay
    int64_t events = 0;      // events handed to the game
};

// Reads the seed and the clock's span from a recording, text or compact; on
// bytes that are not shaped like a recording, returns nullopt and says why in `why`.
std::optional<RecordingFacts> read_recording_facts(const std::string &text, std::string &why);

// A compact recording travels in JSON's `recording` string as this prefix and
// its bytes in base64; a text recording as itself.
extern const char BASE64_PREFIX[];

// The recording's bytes from the `recording` string as it was sent; nullopt
// when it holds malformed base64, with why in `why`.
std::optional<std::string> recording_bytes(const std::string &sent, std::string &why);

// The `recording` string for a recording's bytes: a compact one in base64.
std::string recording_field(const std::string &bytes);

struct VerifiedGame {
    std::string ended; // "full", "left" or "running"
    int64_t score = 0;
    int64_t tabs = 0;
    int64_t tabs_per_step = DEFAULT_TABS_PER_STEP;
    bool moved_while_paused = false;
};

struct Verdict {
    std::string verdict; // "ok", "diverged", "unfinished" or "bad"
    int64_t frames = 0;
    std::vector<VerifiedGame> games;
    std::string reason; // for "bad"
};

// Reads the verifier's one JSON line; nullopt when it is not that line.
std::optional<Verdict> read_verdict(const std::string &output);

#endif
