// The form checks a submission passes before anything runs on it, and the
// reading of the verifier's answer. All of it reads text from strangers (or
// from a verifier that a stranger's recording may have confused), so every
// reader here is bounded and refuses what it does not expect.
#ifndef ZELVO_BOARD_CHECKS_H
#define ZELVO_BOARD_CHECKS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr size_t MAX_BODY_BYTES = 256 * 1024;
constexpr size_t MAX_NAME_CHARACTERS = 24;

// A name is 1 to 24 printable characters of valid UTF-8: no control or
// invisible formatting characters, no blank at either end.
bool valid_name(const std::string &name);

// What the board reads from the recording's own text before it is replayed.
struct RecordingFacts {
    uint32_t seed = 0;
    uint32_t first_tick = 0; // the first and last clock readings, in ms
    uint32_t last_tick = 0;
    int64_t clock_reads = 0; // "t" lines: every frame reads the clock, so no more frames replay
    int64_t events = 0;      // "e" lines
};

// Reads the seed and the clock's span from a recording's text; on a text that
// is not shaped like a recording, returns nullopt and says why in `why`.
std::optional<RecordingFacts> read_recording_facts(const std::string &text, std::string &why);

struct VerifiedGame {
    std::string ended; // "full", "left" or "running"
    int64_t score = 0;
    int64_t tabs = 0;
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
