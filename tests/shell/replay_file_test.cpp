// The replay file's text: read back as written, and the digest it keeps.
#include "shell/replay_file.h"
#include "tests/shell/programs.h"
#include "tests/support/process.h"
#include "tests/support/recording_number_cases.h"
#include "tests/support/recordings.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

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

// A recording of every kind of record at the edges of its values: the clock
// going round, jumping and going back, frames skipped, the wall clock at both
// ends, keys listed or not, with modifiers or not, and the pointer.
Replay every_kind() {
    Replay replay;
    replay.seed = 4294967295u;
    replay.table[0] = 0xab;
    replay.table[REPLAY_TABLE_BYTES - 1] = 0x01;
    replay.records = {
        {1765790000, 0, ReplayRecord::TIME},
        {4294967295u, 1, ReplayRecord::TICKS},
        ReplayRecord::event(1, SDL_KEYDOWN, {SDLK_LSHIFT, KMOD_LSHIFT, 0xFFFF}),
        ReplayRecord::event(1, SDL_MOUSEBUTTONDOWN, {SDL_BUTTON_LEFT, 65535, 479}),
        {3, 1, ReplayRecord::TICKS},
        {19, 2, ReplayRecord::TICKS},
        ReplayRecord::event(2, SDL_KEYDOWN, {SDLK_DOWN, 0, 0}),
        ReplayRecord::event(2, SDL_KEYUP, {SDLK_z, 0, 0}),
        ReplayRecord::event(2, SDL_MOUSEMOTION, {640, 480, 1}),
        ReplayRecord::event(2, SDL_QUIT, {0, 0, 0}),
        {50, 2, ReplayRecord::TICKS},
        {0x0123456789abcdefull, 7, ReplayRecord::LANDING},
        {0, 7, ReplayRecord::TIME},
        {9223372036854775807ull, 7, ReplayRecord::TIME},
        {10, 7, ReplayRecord::TICKS},
        {2000000000, 4000000000u, ReplayRecord::TICKS},
        {2000000000, 4000000000u, ReplayRecord::TICKS},
        ReplayRecord::event(4294967295u, SDL_KEYUP, {SDLK_RETURN, 0, 0}),
    };
    replay.frames = 4294967295u;
    replay.table_digest = 0xfedcba9876543210ull;
    replay.finished = true;
    return replay;
}

TEST(ReplayFile, EveryKindOfRecordKeepsItsValuesInBothForms) {
    Replay replay = every_kind();
    std::string text = replay_text(replay);
    // An event's fields are written as the format says, whatever way they are kept.
    EXPECT_NE(text.find("\ne 1 2 304 1 65535\ne 1 5 1 65535 479\n"), std::string::npos) << text;
    const struct {
        const char *form;
        std::string file;
    } forms[] = {{"text", text}, {"compact", replay_compact(replay)}};
    for (const auto &f : forms) {
        Replay back;
        std::string where;
        const char *problem = replay_read(f.file, back, where);
        ASSERT_EQ(problem, nullptr) << f.form << ": " << where << ": " << problem;
        EXPECT_EQ(back.seed, replay.seed) << f.form;
        EXPECT_EQ(std::string(back.table, back.table + REPLAY_TABLE_BYTES),
                  std::string(replay.table, replay.table + REPLAY_TABLE_BYTES))
            << f.form;
        ASSERT_EQ(back.records.size(), replay.records.size()) << f.form;
        for (size_t i = 0; i < replay.records.size(); ++i) {
            const ReplayRecord &want = replay.records[i];
            const ReplayRecord &got = back.records[i];
            EXPECT_EQ(got.kind, want.kind) << f.form << " record " << i;
            EXPECT_EQ(got.frame, want.frame) << f.form << " record " << i;
            EXPECT_EQ(got.value, want.value) << f.form << " record " << i;
        }
        EXPECT_TRUE(back.finished) << f.form;
        EXPECT_EQ(back.frames, replay.frames) << f.form;
        EXPECT_EQ(back.table_digest, replay.table_digest) << f.form;
    }
}

// Every recorded game of the corpus goes into the compact form and comes back
// byte for byte, at a small part of its size.
TEST(ReplayFile, TheCorpusGoesCompactAndBackUnchanged) {
    for (const char *name : {"every-speed-step", "gameover-name-shift-backspace-close",
                             "options-apply-speed-steps", "skip-triple-pause-quit"}) {
        std::string text =
            read_file(ZELVO_SOURCE_DIR "/tests/replays/" + std::string(name) + ".rep");
        Replay replay;
        std::string where;
        ASSERT_EQ(replay_read(text, replay, where), nullptr) << name;
        std::string compact = replay_compact(replay);
        EXPECT_LT(compact.size() * 15, text.size()) << name;
        Replay back;
        const char *problem = replay_read(compact, back, where);
        ASSERT_EQ(problem, nullptr) << name << ": " << where << ": " << problem;
        EXPECT_EQ(replay_text(back), text) << name;
        EXPECT_EQ(replay_compact(back), compact) << name;
    }
}

// A compact file cut anywhere, as a crash leaves it, reads without a
// complaint as far as it inflates: the records before the cut, unfinished.
TEST(ReplayFile, ACompactFileCutAnywhereReadsAsFarAsItGoes) {
    Replay whole;
    std::string where;
    ASSERT_EQ(replay_read(read_file(corpus), whole, where), nullptr);
    std::string compact = replay_compact(whole);
    size_t before = 0;
    const size_t stream_start = COMPACT_MAGIC_BYTES + 2; // the magic line and zlib's header
    for (size_t size = stream_start; size < compact.size(); ++size) {
        Replay cut;
        const char *problem = replay_read(compact.substr(0, size), cut, where);
        if (problem != nullptr) {
            // Only a cut inside the start, before the table is whole, is no recording.
            ASSERT_STREQ(problem, "ends before its table") << "cut at " << size;
            ASSERT_EQ(before, 0u) << "cut at " << size;
            continue;
        }
        ASSERT_LE(cut.records.size(), whole.records.size()) << "cut at " << size;
        ASSERT_GE(cut.records.size(), before) << "cut at " << size;
        for (size_t i = before; i < cut.records.size(); ++i) {
            ASSERT_EQ(cut.records[i].value, whole.records[i].value) << "cut at " << size;
            ASSERT_EQ(cut.records[i].frame, whole.records[i].frame) << "cut at " << size;
        }
        before = cut.records.size();
        // Only a cut after the end code, in the stream's last bits or its checksum, is finished.
        if (cut.finished) {
            EXPECT_GE(size + 8, compact.size()) << "cut at " << size;
            EXPECT_EQ(cut.records.size(), whole.records.size()) << "cut at " << size;
        }
    }
    EXPECT_GT(before, whole.records.size() * 9 / 10) << "a cut near the end reads most of it";
}

// Codes written by hand, read in the present layout and in the first one,
// whose file starts with its own line: the predictions, the pair byte and the
// answer to a key event as docs/replay-format.md gives them.
TEST(ReplayFile, CompactCodesReadAsTheFormatSaysInEachLayout) {
    const std::string first_line = "zelvo replay 2\n";
    const std::string end("\xC4\x02\0\0\0\0\0\0\0\0", 10); // the end, two frames on
    const std::string start("\x80"                         // frame 0's first reading
                            "\xC0\x00\x3A",                // 29 ms after the step expected
                            4);
    const struct {
        const char *what;
        bool first_layout;
        std::string codes;
        const char *lines; // after the table's line, or the problem
    } cases[] = {
        {"a step of the game, then a pair with an answer", false, start + "\xD7\x52\xC8" + end,
         "t 0 16\nt 0 46\ne 0 2 274 0 0\nt 0 78\nt 1 79\ne 1 3 274 0 0\ne 1 2 274 0 0\n"
         "end 3 0000000000000000\n"},
        {"the first layout expects the last step again and splits its pair in four bits", true,
         start + "\x52" + end, "t 0 16\nt 0 45\nt 0 75\nt 1 72\nend 3 0000000000000000\n"},
        {"the first layout has no answer", true, start + "\xD7\x52\xC8" + end,
         "code 5: unknown code"},
        {"a pair's answer before any key event", false, start + "\x52" + end,
         "code 3: no key event to answer"},
        {"an answer before any key event", false, start + "\xC8" + end,
         "code 3: no key event to answer"},
    };
    const std::string head = std::string("\x01") + std::string(REPLAY_TABLE_BYTES, '\0');
    for (const auto &c : cases) {
        std::string file = compact_file(head + c.codes);
        if (c.first_layout) {
            file.replace(0, COMPACT_MAGIC_BYTES, first_line);
        }
        Replay replay;
        std::string where;
        const char *problem = replay_read(file, replay, where);
        if (problem != nullptr) {
            EXPECT_EQ(where + ": " + problem, c.lines) << c.what;
            continue;
        }
        std::string text = replay_text(replay);
        EXPECT_EQ(text.substr(text.find('\n', text.find("table ")) + 1), c.lines) << c.what;
    }
}

// Games written in the first compact layout, before the present one, read as
// the text they were converted from.
TEST(ReplayFile, TheFirstCompactLayoutStillReads) {
    for (const char *name : {"gameover-name-shift-backspace-close", "skip-triple-pause-quit"}) {
        std::string dir = ZELVO_SOURCE_DIR "/tests/replays/";
        std::string file = read_file(dir + "first-layout/" + name + ".zrep");
        ASSERT_EQ(file.compare(0, COMPACT_MAGIC_BYTES, "zelvo replay 2\n"), 0) << name;
        Replay replay;
        std::string where;
        const char *problem = replay_read(file, replay, where);
        ASSERT_EQ(problem, nullptr) << name << ": " << where << ": " << problem;
        EXPECT_EQ(replay_text(replay), read_file(dir + name + ".rep")) << name;
    }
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
