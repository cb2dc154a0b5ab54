// The replay file's text: read back as written, and the digest it keeps.
#include "shell/replay_file.h"
#include "tests/support/process.h"
#include "tests/support/recording_number_cases.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

const std::string corpus = ZELVO_SOURCE_DIR "/tests/replays/skip-triple-pause-quit.rep";

TEST(ReplayFile, ARecordedGameReadsBackAndWritesOutByteForByte) {
    std::string text = read_file(corpus);
    ASSERT_FALSE(text.empty()) << corpus;
    Replay replay;
    int line = 0;
    const char *problem = replay_parse(text, replay, line);
    ASSERT_EQ(problem, nullptr) << "line " << line << ": " << problem;
    EXPECT_GT(replay.frames, 0u);
    EXPECT_TRUE(replay.finished);
    EXPECT_FALSE(replay.records.empty());
    EXPECT_EQ(replay_text(replay), text);
}

TEST(ReplayFile, ARecordingCutOffReadsAsFarAsItsLastWholeLineAndStaysUnfinished) {
    std::string text = read_file(corpus);
    size_t half = text.find('\n', text.size() / 2) + 1;
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"after a line", text.substr(0, half)},
        {"inside a line", text.substr(0, half + 3)},
        {"just before the end line", text.substr(0, text.rfind("end "))},
        {"inside the end line", text.substr(0, text.size() - 4)},
    };
    for (const auto &c : cases) {
        Replay replay;
        int line = 0;
        const char *problem = replay_parse(c.text, replay, line);
        ASSERT_EQ(problem, nullptr) << c.what << ": line " << line << ": " << problem;
        EXPECT_FALSE(replay.finished) << c.what;
        EXPECT_EQ(replay_text(replay), c.text.substr(0, c.text.rfind('\n') + 1)) << c.what;
    }
}

TEST(ReplayFile, EveryKindOfRecordKeepsItsValues) {
    Replay replay;
    replay.seed = 4294967295u;
    replay.table[0] = 0xab;
    replay.table[REPLAY_TABLE_BYTES - 1] = 0x01;
    replay.records = {
        {1765790000, 0, ReplayRecord::TIME},
        {4294967295u, 1, ReplayRecord::TICKS},
        ReplayRecord::event(1, SDL_KEYDOWN, {SDLK_LSHIFT, KMOD_LSHIFT, 0xFFFF}),
        ReplayRecord::event(1, SDL_MOUSEBUTTONDOWN, {SDL_BUTTON_LEFT, 65535, 479}),
        {0x0123456789abcdefull, 7, ReplayRecord::LANDING},
    };
    replay.frames = 9;
    replay.table_digest = 0xfedcba9876543210ull;
    replay.finished = true;

    std::string text = replay_text(replay);
    // An event's fields are written as the format says, whatever way they are kept.
    EXPECT_NE(text.find("\ne 1 2 304 1 65535\ne 1 5 1 65535 479\n"), std::string::npos) << text;
    Replay back;
    int line = 0;
    const char *problem = replay_parse(text, back, line);
    ASSERT_EQ(problem, nullptr) << "line " << line << ": " << problem;
    EXPECT_EQ(back.seed, replay.seed);
    EXPECT_EQ(std::string(back.table, back.table + REPLAY_TABLE_BYTES),
              std::string(replay.table, replay.table + REPLAY_TABLE_BYTES));
    ASSERT_EQ(back.records.size(), replay.records.size());
    for (size_t i = 0; i < replay.records.size(); ++i) {
        const ReplayRecord &want = replay.records[i];
        const ReplayRecord &got = back.records[i];
        EXPECT_EQ(got.kind, want.kind) << "record " << i;
        EXPECT_EQ(got.frame, want.frame) << "record " << i;
        EXPECT_EQ(got.value, want.value) << "record " << i;
    }
    EXPECT_EQ(back.frames, 9u);
    EXPECT_EQ(back.table_digest, replay.table_digest);
}

// The same spellings as the score board takes, in the seed line and in a clock reading.
TEST(ReplayFile, NumbersAreReadAsTheBoardReadsThem) {
    const std::string head = "zelvo replay 1\nseed ";
    const std::string table = "\ntable " + std::string(2 * REPLAY_TABLE_BYTES, '0') + "\n";
    for (const RecordingNumberCase &c : RECORDING_NUMBER_CASES) {
        Replay replay;
        int line = 0;
        const char *problem = replay_parse(head + c.text + table, replay, line);
        EXPECT_EQ(problem == nullptr, c.taken) << "seed \"" << c.text << "\"";
        if (c.taken && problem == nullptr) {
            EXPECT_EQ(replay.seed, c.value) << "seed \"" << c.text << "\"";
        }
        problem = replay_parse(head + "1" + table + "t 1 " + c.text + "\n", replay, line);
        EXPECT_EQ(problem == nullptr, c.taken) << "t 1 \"" << c.text << "\"";
        if (c.taken && problem == nullptr) {
            ASSERT_EQ(replay.records.size(), 1u);
            EXPECT_EQ(replay.records[0].value, c.value) << "t 1 \"" << c.text << "\"";
        }
    }
}

TEST(ReplayFile, TheDigestIsFnv1a64WithNumbersLeastSignificantByteFirst) {
    Digest empty;
    EXPECT_EQ(empty.value, 0xcbf29ce484222325ull);
    Digest a;
    a.bytes("a", 1);
    EXPECT_EQ(a.value, 0xaf63dc4c8601ec8cull);
    Digest number;
    number.number(0x04030201);
    Digest bytes;
    bytes.bytes("\x01\x02\x03\x04", 4);
    EXPECT_EQ(number.value, bytes.value);
}

} // namespace
