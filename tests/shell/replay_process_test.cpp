// Recording and replaying with the game as a process: a replay that goes as
// recorded, one that does not, the player's table left alone, and every kind
// of file that is no recording.
#include "shell/address_sanitizer.h"
#include "shell/replay_file.h"
#include "tests/shell/programs.h"
#include "tests/support/process.h"
#include "tests/support/recordings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> dummy = {"SDL_VIDEODRIVER=dummy"};

// A table file that differs from the default one in every row.
std::string sample_table() {
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        std::string name = "player " + std::to_string(i);
        name.resize(256, '\0');
        bytes += name + std::string("\0\0\x01", 3) + static_cast<char>(90 - i);
    }
    return bytes;
}

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Replay, ARecordedGamePlaysBackAsRecordedWithoutTouchingTheTableFile) {
    std::string dir = directory_with_artwork("replay");
    // Another table than the recording's: were it read, the end digest would differ.
    write_file(dir + "/scores.dat", sample_table());
    ProcessResult r = run_process({zelvo, "--replay", corpus, "--fast"}, dir, dummy, -1, 120);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t frames = r.out.find("replay ok: ");
    ASSERT_NE(frames, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(frames).find(" frames\n"), r.out.substr(frames).size() - 8) << r.out;
    EXPECT_EQ(read_file(dir + "/scores.dat"), sample_table());
    EXPECT_EQ(listing(dir), (std::set<std::string>{"img", "scores.dat"}));
}

// The corpus game with its `nth` clock reading (from 1) moved 23 days ahead.
std::string with_clock_jump(int nth) {
    std::string text;
    int seen = 0;
    for (const std::string &line : lines_of(read_file(corpus))) {
        if (line.compare(0, 2, "t ") == 0 && ++seen == nth) {
            size_t value = line.rfind(' ') + 1;
            text += line.substr(0, value) +
                    std::to_string(2000000000ull + std::stoull(line.substr(value))) + "\n";
        } else {
            text += line + "\n";
        }
    }
    return text;
}

// A paced replay waits for each step of the recorded clock, but never for
// longer than the game itself ever waits: a doctored clock reading cannot
// put it to sleep for weeks. And a quit request ends it within a frame, in
// the middle of a wait too. The time-outs only guard against a hang.
TEST(Replay, APacedReplayNeitherSleepsOnAClockJumpNorIgnoresAQuitRequest) {
    std::string dir = directory_with_artwork("paced");
    write_file(dir + "/jump-late.rep", with_clock_jump(16));
    ProcessResult on_its_own =
        run_process({zelvo, "--replay", "jump-late.rep"}, dir, dummy, -1, 300);
    EXPECT_EQ(on_its_own.signal, 0) << "still waiting when the guard ran out";
    EXPECT_EQ(on_its_own.status, 0) << on_its_own.out << on_its_own.err;
    EXPECT_NE(on_its_own.out.find("replay ok: "), std::string::npos) << on_its_own.out;

    // The jump comes at the second reading, as SIGTERM is sent once SDL takes it.
    write_file(dir + "/jump-early.rep", with_clock_jump(2));
    ProcessResult stopped =
        run_process({zelvo, "--replay", "jump-early.rep"}, dir, dummy, TERM_WHEN_CAUGHT, 120);
    EXPECT_EQ(stopped.signal, 0) << "still waiting when the guard ran out";
    EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
    EXPECT_NE(stopped.out.find("replay stopped at frame "), std::string::npos) << stopped.out;
}

TEST(Replay, OneChangedEventIsFoundAtTheNextLandingAtTheLatest) {
    std::vector<std::string> lines = lines_of(read_file(corpus));
    // The first Left in the game becomes a Right: the piece lands elsewhere.
    size_t changed = 0;
    while (changed < lines.size() && lines[changed].find(" 2 276 ") == std::string::npos) {
        ++changed;
    }
    ASSERT_LT(changed, lines.size()) << "the recording moves no piece left";
    lines[changed].replace(lines[changed].find(" 2 276 "), 7, " 2 275 ");
    unsigned changed_frame = std::stoul(lines[changed].substr(2));
    unsigned landing_frame = 0;
    for (size_t i = changed; i < lines.size() && landing_frame == 0; ++i) {
        if (lines[i].compare(0, 2, "d ") == 0) {
            landing_frame = std::stoul(lines[i].substr(2));
        }
    }
    ASSERT_GT(landing_frame, 0u) << "no piece lands after the changed event";
    std::string dir = directory_with_artwork("diverge");
    std::string text;
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    write_file(dir + "/changed.rep", text);

    ProcessResult r =
        run_process({zelvo, "--replay", "changed.rep", "--fast"}, dir, dummy, -1, 120);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string said = "replay diverged at frame ";
    size_t at = r.out.find(said);
    ASSERT_NE(at, std::string::npos) << r.out;
    unsigned frame = std::stoul(r.out.substr(at + said.size()));
    EXPECT_GE(frame, changed_frame);
    EXPECT_LE(frame, landing_frame);
    EXPECT_EQ(listing(dir), (std::set<std::string>{"changed.rep", "img"}));
}

TEST(Replay, APacedReplayKeepsItsWindowAndClosingItStopsThePlayback) {
    std::string dir = directory_with_artwork("paced");
    // The recording lasts many seconds at its own pace; SDL turns SIGTERM into a close request.
    ProcessResult r = run_process({zelvo, "--replay", corpus}, dir, dummy, 1000);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("replay stopped at frame "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("replay ok"), std::string::npos) << r.out;
    EXPECT_EQ(listing(dir), std::set<std::string>{"img"});
}

TEST(Replay, ARecordingKeepsTheTableItStartedFromAndPlaysBackWithoutIt) {
    std::string dir = directory_with_artwork("record");
    write_file(dir + "/scores.dat", sample_table());
    // SDL turns SIGTERM into a close request, which the recording keeps as an event.
    ProcessResult r = run_process({zelvo, "--record", "game.rep"}, dir, dummy, 1500);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir + "/game.rep").substr(0, COMPACT_MAGIC_BYTES), COMPACT_MAGIC)
        << "a recording is written compact";
    std::vector<std::string> lines = lines_of(recording_text(dir + "/game.rep"));
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[0], REPLAY_VERSION_LINE);
    EXPECT_EQ(lines[2], "table " + hex(sample_table()));
    EXPECT_EQ(listing(dir), (std::set<std::string>{"game.rep", "img", "scores.dat"}))
        << "no temporary file is left behind";

    std::string elsewhere = directory_with_artwork("played");
    ProcessResult back =
        run_process({zelvo, "--replay", dir + "/game.rep", "--fast"}, elsewhere, dummy, -1, 120);
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_NE(back.out.find("replay ok: "), std::string::npos) << back.out;
    EXPECT_EQ(listing(elsewhere), std::set<std::string>{"img"});
}

TEST(Replay, ARecordingGoesThroughALinkToItsTarget) {
    std::string dir = directory_with_artwork("link");
    ASSERT_EQ(mkdir((dir + "/elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink("elsewhere/target.rep", (dir + "/game.rep").c_str()), 0);
    ProcessResult r = run_process({zelvo, "--record", "game.rep"}, dir, dummy, TERM_WHEN_CAUGHT);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat((dir + "/game.rep").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
    std::vector<std::string> lines = lines_of(recording_text(dir + "/elsewhere/target.rep"));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines.front(), REPLAY_VERSION_LINE);
    EXPECT_EQ(lines.back().compare(0, 4, "end "), 0) << lines.back();
    EXPECT_EQ(listing(dir + "/elsewhere"), std::set<std::string>{"target.rep"});
}

TEST(Replay, APlaceWhereNothingCanBeRecordedIsRefusedBeforeTheWindowOpens) {
    std::string dir = directory_with_artwork("unrecordable");
    ASSERT_EQ(mkdir((dir + "/folder.rep").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.rep").c_str(), 0644), 0);
    write_file(dir + "/file", "");
    ASSERT_EQ(symlink("/dev/null", (dir + "/null.rep").c_str()), 0);
    const std::pair<const char *, const char *> cases[] = {
        {"/dev/null", "not a regular file"},
        {"null.rep", "not a regular file"},
        {"fifo.rep", "not a regular file"},
        {"folder.rep", "Is a directory"},
        {"no/such/folder/game.rep", "No such file or directory"},
        {"file/game.rep", "Not a directory"},
    };
    for (const auto &c : cases) {
        ProcessResult r = run_process({zelvo, "--record", c.first}, dir, dummy);
        EXPECT_EQ(r.status, 2) << c.first;
        EXPECT_EQ(r.err,
                  std::string("Couldn't write the recording ") + c.first + ": " + c.second + "\n");
        EXPECT_EQ(r.out, "") << c.first << ": no window is opened";
    }
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is still the device";
    EXPECT_EQ(listing(dir),
              (std::set<std::string>{"file", "fifo.rep", "folder.rep", "img", "null.rep"}))
        << "nothing is created, not even the table";
}

// The frame number in "replay ended early at frame N", or -1.
long ended_early_at(const std::string &out) {
    const std::string said = "replay ended early at frame ";
    size_t at = out.rfind(said);
    return at == std::string::npos ? -1 : std::stol(out.substr(at + said.size()));
}

TEST(Recording, AGameKilledMidwayLeavesItsLastSecondToReplay) {
    std::string dir = make_temp_dir("killed");
    const long killed_in = 500; // a frame of the game, after the intro and the menu
    // The recorder kills itself with SIGKILL; its working folder stays in TMPDIR.
    ProcessResult r = run_process(
        {recorder, "--seed", "5", "--out", "game.rep", "--kill-after", std::to_string(killed_in)},
        dir, {"TMPDIR=" + dir});
    EXPECT_EQ(r.signal, SIGKILL) << r.err;
    std::string unfinished;
    for (const std::string &name : listing(dir)) {
        if (name.compare(0, 9, "game.rep.") == 0) {
            unfinished = name;
        }
    }
    ASSERT_NE(unfinished, "") << "no unfinished recording beside game.rep";
    EXPECT_EQ(unfinished.substr(unfinished.size() - 11), ".unfinished");
    EXPECT_EQ(listing(dir).count("game.rep"), 0u) << "game.rep is made only at the end";

    std::string art = directory_with_artwork("killed-replay");
    ProcessResult back =
        run_process({zelvo, "--replay", dir + "/" + unfinished, "--fast"}, art, dummy, -1, 120);
    EXPECT_EQ(back.status, 3) << back.out << back.err;
    long frame = ended_early_at(back.out);
    // Whole frames are written at least once a second, and a frame lasts 16 ms or more.
    EXPECT_LT(frame, killed_in) << back.out;
    EXPECT_GE(frame, killed_in - 1 - 1000 / 16) << back.out;

    ProcessResult v = run_process({zelvo, "--verify", dir + "/" + unfinished}, art, {});
    EXPECT_EQ(v.status, 3) << v.out << v.err;
    std::string verdict =
        "{\"verdict\": \"unfinished\", \"frames\": " + std::to_string(frame) + ", ";
    EXPECT_EQ(v.out.substr(0, verdict.size()), verdict);
    EXPECT_NE(v.out.find("\"ended\": \"running\""), std::string::npos) << v.out;
}

// In a container the game has the same process id in every run. Killed runs
// leave their unfinished recordings, whose names must never run out.
TEST(Recording, KilledRunsWithTheSameProcessIdNeverUseUpTheNames) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a PID namespace of its own (unshare --pid) needs root";
    }
    std::string dir = directory_with_artwork("same-pid");
    const std::string unshare = "/usr/bin/unshare";
    if (run_process({unshare, "--pid", "--fork", "/bin/true"}, dir, {}).status != 0) {
        GTEST_SKIP() << "unshare --pid --fork is refused here";
    }
    // In each new namespace the shell is process 1 and the game process 2.
    const std::string game = "'" + zelvo + "' --record game.rep";
    for (int run = 1; run <= 9; ++run) {
        // The whole namespace is killed once the run has had time to start.
        ProcessResult r = run_process(
            {unshare, "--pid", "--fork", "--kill-child", "/bin/sh", "-c", game + " & wait"}, dir,
            dummy, -1, 2);
        EXPECT_EQ(r.signal, SIGKILL) << "run " << run << ": " << r.err;
        EXPECT_EQ(r.err.find("Couldn't write the recording"), std::string::npos)
            << "run " << run << ": " << r.err;
    }
    std::set<std::string> left;
    for (const std::string &name : listing(dir)) {
        if (name.compare(0, 11, "game.rep.2.") == 0) {
            left.insert(name);
        }
    }
    EXPECT_EQ(left.size(), 9u) << "one unfinished recording for each killed run";

    // The tenth is asked to close once it has started (its namespace's own
    // /proc shows when it takes SIGTERM), and records its game.
    ProcessResult tenth = run_process(
        {unshare, "--pid", "--fork", "--kill-child", "--mount-proc", "/bin/sh", "-c",
         game + " & until grep -q '^SigCgt:.*[4567cdef]...$' /proc/$!/status; do sleep 0.1; done; "
                "kill -TERM $!; wait $!"},
        dir, dummy, -1, 60);
    EXPECT_EQ(tenth.status, 0) << tenth.err;
    EXPECT_EQ(tenth.err.find("Couldn't write the recording"), std::string::npos) << tenth.err;
    EXPECT_EQ(read_file(dir + "/game.rep").substr(0, COMPACT_MAGIC_BYTES), COMPACT_MAGIC);
}

TEST(Recording, ARecordingStopsAtItsLimitWithOneLineAndWhatItHoldsReplays) {
    std::string dir = make_temp_dir("limit");
    const size_t limit = 4000; // the start and a few hundred frames, far less than the game
    ProcessResult r = run_process({recorder, "--seed", "5", "--out", "game.rep", "--plan", "moves",
                                   "--limit", std::to_string(limit)},
                                  dir, {});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string said = "The recording " + dir + "/game.rep stops at ";
    ASSERT_EQ(r.err.substr(0, said.size()), said) << r.err;
    size_t content = std::stoul(r.err.substr(said.size()));
    EXPECT_LE(content, limit);
    EXPECT_GT(content, limit - 200) << "stopped well before the limit";
    EXPECT_EQ(r.err, said + std::to_string(content) +
                         " bytes of content, the most a replay reads; the game goes on "
                         "unrecorded\n");
    EXPECT_EQ(listing(dir), std::set<std::string>{"game.rep"});

    std::string art = directory_with_artwork("limit-replay");
    ProcessResult back =
        run_process({zelvo, "--replay", dir + "/game.rep", "--fast"}, art, dummy, -1, 120);
    EXPECT_EQ(back.status, 3) << back.out << back.err;
    std::string text = recording_text(dir + "/game.rep");
    EXPECT_EQ(ended_early_at(back.out),
              static_cast<long>(std::stoul(lines_of(text).back().substr(2))))
        << "it plays to the last frame written";
}

// A recording that parses: the start, one frame and the end.
std::string good_file() {
    return std::string(REPLAY_VERSION_LINE) + "\nseed 1\ntable " +
           std::string(2 * REPLAY_TABLE_BYTES, '0') + "\nt 1 5\ne 1 2 13 0 0\nend 1 " +
           std::string(16, '0') + "\n";
}

// The good file with its line `number` (from 1) replaced by `line`.
std::string with_line(int number, const std::string &line) {
    std::vector<std::string> lines = lines_of(good_file());
    lines[number - 1] = line;
    std::string text;
    for (const std::string &l : lines) {
        text += l + "\n";
    }
    return text;
}

// `n` presses of Return in frame 1, as lines.
std::string return_presses(int n) {
    std::string lines = "e 1 2 13 0 0";
    for (int i = 1; i < n; ++i) {
        lines += "\ne 1 2 13 0 0";
    }
    return lines;
}

struct BadFile {
    const char *what;
    std::string text;    // the file's content
    const char *problem; // what the one line says after the file's name
};

// The bad file is refused in one line, with status 2, before a window opens.
void expect_refused(const BadFile &c) {
    std::string dir = directory_with_artwork("bad");
    write_file(dir + "/bad.rep", c.text);
    ProcessResult r = run_process({zelvo, "--replay", "bad.rep", "--fast"}, dir, dummy);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, std::string("bad replay file bad.rep: ") + c.problem + "\n") << c.what;
    EXPECT_EQ(r.out, "") << c.what << ": no window is opened";
    EXPECT_EQ(listing(dir), (std::set<std::string>{"bad.rep", "img"})) << c.what;
}

TEST(Replay, FilesThatAreNoRecordingAreRefusedInOneLineBeforeAWindowOpens) {
    const std::string good = good_file();
    const BadFile cases[] = {
        {"empty", "", "empty file"},
        {"another version", "zelvo replay 4" + good.substr(good.find('\n')),
         "line 1: not a replay file of this version"},
        {"no seed", with_line(2, "seed"), "line 2: no seed"},
        {"short table", with_line(3, "table 00"), "line 3: no table"},
        {"cut inside the table", good.substr(0, good.find("table") + 100),
         "line 3: last line cut short"},
        {"cut before the table", good.substr(0, good.find("table")),
         "line 3: ends before its table"},
        {"frames going backwards", with_line(5, "e 0 2 13 0 0"),
         "line 5: frame numbers go backwards"},
        {"a record after the end", good + "t 2 5\n", "line 7: text after the end line"},
        {"unknown record", with_line(4, "x 1 5"), "line 4: unknown record"},
        {"missing field", with_line(4, "t 1"), "line 4: wrong number of fields"},
        {"clock past 32 bits", with_line(4, "t 1 4294967296"), "line 4: clock value out of range"},
        {"negative clock", with_line(4, "t 1 -5"), "line 4: clock value out of range"},
        {"frame past 32 bits", with_line(4, "t 4294967296 5"), "line 4: frame number out of range"},
        {"event type past SDL's", with_line(5, "e 1 32 0 0 0"), "line 5: event type out of range"},
        {"key past SDL's last", with_line(5, "e 1 2 323 0 0"), "line 5: event field out of range"},
        {"pointer past 16 bits", with_line(5, "e 1 4 65536 0 0"),
         "line 5: event field out of range"},
        {"field on a close request", with_line(5, "e 1 12 1 0 0"),
         "line 5: event field out of range"},
        {"bad digest", with_line(6, "end 1 xyz"), "line 6: bad digest"},
        {"a line longer than the table's", with_line(4, "t 1 " + std::string(5000, '0')),
         "line 4: line too long"},
        {"more fields than any record", with_line(4, "t 1 5 0 0 0 0"),
         "line 4: wrong number of fields"},
        {"more events in a frame than SDL's queue holds", with_line(5, return_presses(129)),
         "line 133: more than 128 events in a frame"},
    };
    for (const BadFile &c : cases) {
        expect_refused(c);
    }
}

// Bytes of a compact content, written by hand.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) {
        out += static_cast<char>(b);
    }
    return out;
}

TEST(Replay, CompactFilesThatAreNoRecordingAreRefusedInOneLineBeforeAWindowOpens) {
    // Seed 1, an empty table; the end after frame 0 with a digest of 0.
    const std::string head = bytes({1}) + std::string(REPLAY_TABLE_BYTES, '\0');
    const std::string end = bytes({0xC4, 0}) + std::string(8, '\0');
    const BadFile cases[] = {
        {"not deflated", COMPACT_MAGIC + std::string("zelvo"), "bad compressed data"},
        {"cut before the table", compact_file(head.substr(0, 100)), "ends before its table"},
        {"unknown code", compact_file(head + bytes({0xFF})), "code 1: unknown code"},
        {"event type past SDL's", compact_file(head + bytes({0xC5, 32, 0, 0, 0}) + end),
         "code 1: event type out of range"},
        {"key past SDL's last", compact_file(head + bytes({0xC6, 0xC3, 0x02}) + end),
         "code 1: event field out of range"},
        {"a number coded longer than it needs", compact_file(head + bytes({0xC6, 0x8D, 0})),
         "code 1: number out of range"},
        {"a wall clock before 1970", compact_file(head + bytes({0xC2, 1})),
         "code 1: time value out of range"},
        {"frame past 32 bits",
         compact_file(head + bytes({0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0xA0})),
         "code 2: frame number out of range"},
        {"more events in a frame than SDL's queue holds",
         compact_file(head + std::string(129, '\xD1')),
         "code 129: more than 128 events in a frame"},
        {"a code after the end", compact_file(head + end + bytes({0x80})),
         "code 2: data after the end"},
        {"bytes after the stream", compact_file(head + end) + "x",
         "data after the compressed stream"},
        {"more content than a recording holds",
         compact_file(head + std::string(COMPACT_MAX_CONTENT, '\0')),
         "inflates to more than a recording may hold"},
    };
    for (const BadFile &c : cases) {
        expect_refused(c);
    }
}

TEST(Replay, FilesThatCannotBeReadAreRefusedInOneLine) {
    std::string dir = directory_with_artwork("unreadable");
    // Larger than any recording may be; sparse, so it costs no disk.
    write_file(dir + "/huge.rep", "");
    ASSERT_EQ(truncate((dir + "/huge.rep").c_str(), REPLAY_MAX_BYTES + 1), 0);
    ASSERT_EQ(mkdir((dir + "/folder.rep").c_str(), 0755), 0);
    const std::pair<const char *, const char *> cases[] = {
        {"missing.rep", "No such file or directory"},
        {"huge.rep", "file too large"},
        {"folder.rep", "not a regular file"},
    };
    for (const auto &c : cases) {
        ProcessResult r = run_process({zelvo, "--replay", c.first}, dir, dummy);
        EXPECT_EQ(r.status, 2) << c.first;
        EXPECT_EQ(r.err, std::string("bad replay file ") + c.first + ": " + c.second + "\n");
        EXPECT_EQ(r.out, "") << c.first;
    }
    EXPECT_EQ(listing(dir).count("scores.dat"), 0u);
}

// The worst files of the replayer's size limit: each is read within the
// bound docs/replay-format.md states, and is refused or played to a verdict,
// never ended by a crash, however little memory the process may have.
struct WorstFile {
    const char *what;
    std::string line;   // repeated up to the limit after the first three lines
    bool line_feed;     // the last line ends with a line feed
    int verdict_status; // the exit status with room for the stated bound
};

TEST(Replay, TheWorstFilesOfTheLimitAreReadWithinTheStatedBoundOrRefusedCleanly) {
#ifdef ZELVO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits allow";
#else
    const std::string head = std::string(REPLAY_VERSION_LINE) + "\nseed 1\ntable " +
                             std::string(2 * REPLAY_TABLE_BYTES, '0') + "\n";
    const size_t room = REPLAY_MAX_BYTES - head.size();
    const WorstFile cases[] = {
        // The most records a file can hold; the game reads the time first, not a clock.
        {"many short lines", "t 0 0\n", true, 1},
        {"one endless line", "t" + std::string(room - 2, ' ') + "\n", true, 2},
        {"one endless cut line", "t" + std::string(room - 2, ' '), false, 3},
        {"huge numbers", "c 0 9223372036854775807\n", true, 1},
    };
    // The stated bound (the file and 16 bytes a line) and room for the game's libraries.
    const rlim_t enough = 384u << 20;
    const rlim_t too_little = 160u << 20;
    for (const WorstFile &c : cases) {
        std::string dir = directory_with_artwork("worst");
        std::string text = head;
        while (text.size() + c.line.size() <= REPLAY_MAX_BYTES) {
            text += c.line;
        }
        write_file(dir + "/worst.rep", text);
        text = std::string();
        for (rlim_t limit : {enough, too_little}) {
            ProcessResult r =
                run_process({zelvo, "--verify", "worst.rep"}, dir, {}, -1, 120, [limit] {
                    struct rlimit lim = {limit, limit};
                    setrlimit(RLIMIT_AS, &lim);
                });
            EXPECT_EQ(r.signal, 0) << c.what << " under " << (limit >> 20) << " MiB";
            if (limit == enough) {
                EXPECT_EQ(r.status, c.verdict_status) << c.what << ": " << r.out << r.err;
            } else {
                EXPECT_TRUE(r.status == c.verdict_status || r.status == 2)
                    << c.what << " under " << (limit >> 20) << " MiB: " << r.out << r.err;
            }
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.what << ": " << r.out;
        }
        unlink((dir + "/worst.rep").c_str());
    }
#endif
}

// The worst compact file: as long as a replay reads (64 MiB), of a stream that
// spends it on empty stored blocks and then inflates to the most content
// (4 MiB), all of it one-byte codes of three records each (two clock readings
// and the answer to a key event, the one key press before them).
TEST(Replay, TheWorstCompactFileIsReadWithinTheStatedBoundOrRefusedCleanly) {
#ifdef ZELVO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits allow";
#else
    std::string content = std::string(1, '\1') + std::string(REPLAY_TABLE_BYTES, '\0') + "\xD7";
    content.resize(COMPACT_MAX_CONTENT, '\x40');
    z_stream z = {};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string deflated(deflateBound(&z, content.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(&content[0]);
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef *>(&deflated[0]);
    z.avail_out = static_cast<uInt>(deflated.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(content.data()),
                          static_cast<uInt>(content.size()));
    std::string file = COMPACT_MAGIC + std::string("\x78\x01");
    const std::string empty_block("\x00\x00\x00\xff\xff", 5);
    while (file.size() + empty_block.size() + deflated.size() + 4 <= REPLAY_MAX_BYTES) {
        file += empty_block;
    }
    file += deflated;
    for (int shift = 24; shift >= 0; shift -= 8) {
        file += static_cast<char>(adler >> shift & 0xFF);
    }
    std::string dir = directory_with_artwork("worst");
    write_file(dir + "/worst.rep", file);
    file = std::string();
    // The stated bound (the file, the content and 16 bytes a record) and room for the libraries.
    for (rlim_t limit : {rlim_t{384} << 20, rlim_t{160} << 20}) {
        ProcessResult r = run_process({zelvo, "--verify", "worst.rep"}, dir, {}, -1, 120, [limit] {
            struct rlimit lim = {limit, limit};
            setrlimit(RLIMIT_AS, &lim);
        });
        EXPECT_EQ(r.signal, 0) << (limit >> 20) << " MiB";
        // The game reads the wall clock first, so a file of clock readings diverges at once.
        EXPECT_TRUE(r.status == 1 || (limit < (384u << 20) && r.status == 2))
            << (limit >> 20) << " MiB: " << r.out << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    unlink((dir + "/worst.rep").c_str());
#endif
}

// The converter writes a new file only, and refuses a recording it cannot
// read as --replay does, leaving nothing behind.
TEST(Replay, TheConverterNeverWritesOverAFileNorConvertsABadOne) {
    std::string dir = make_temp_dir("convert");
    write_file(dir + "/there.rep", "mine");
    write_file(dir + "/bad.rep", "zelvo replay 1\nseed x\n");
    const struct {
        const char *in;
        const char *out;
        const char *err;
    } cases[] = {
        {corpus.c_str(), "there.rep", "Couldn't write the recording there.rep: File exists\n"},
        {"bad.rep", "new.rep", "bad replay file bad.rep: line 2: no seed\n"},
        {"missing.rep", "new.rep", "bad replay file missing.rep: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        ProcessResult r = run_process({zelvo, "--convert", c.in, c.out}, dir, {});
        EXPECT_EQ(r.status, 2) << c.in;
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(read_file(dir + "/there.rep"), "mine");
    EXPECT_EQ(listing(dir), (std::set<std::string>{"bad.rep", "there.rep"}));
}

TEST(Replay, OptionsThatCannotBeUsedAreRefusedWithTheUsage) {
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"--replay"}, "--replay needs a file"},
        {{"--record"}, "--record needs a file"},
        {{"--fast"}, "--fast goes with --replay"},
        {{"--record", "a.rep", "--replay", "b.rep"}, "--record and --replay cannot go together"},
        {{"--verify"}, "--verify needs a file"},
        {{"--verify", "a.rep", "--record", "b.rep"}, "--verify goes alone"},
        {{"--verify", "a.rep", "--fast"}, "--verify goes alone"},
        {{"--seed", "7", "--verify", "a.rep"}, "--verify goes alone"},
        {{"--seed", "7", "--replay", "a.rep"}, "--seed cannot go with --replay"},
        {{"--seed"}, "--seed needs a number from 0 to 4294967295"},
        {{"--seed", "4294967296"}, "--seed needs a number from 0 to 4294967295"},
        {{"--seed", "-1"}, "--seed needs a number from 0 to 4294967295"},
        {{"--seed", ""}, "--seed needs a number from 0 to 4294967295"},
        {{"--seed", "12x"}, "--seed needs a number from 0 to 4294967295"},
    };
    std::string dir = directory_with_artwork("options");
    for (const auto &c : cases) {
        std::vector<std::string> argv = {zelvo};
        argv.insert(argv.end(), c.first.begin(), c.first.end());
        ProcessResult r = run_process(argv, dir, dummy);
        EXPECT_EQ(r.status, 2) << c.second;
        EXPECT_EQ(r.err, std::string("Zelvo: ") + c.second +
                             "\nusage: Zelvo [--record FILE] [--seed N] | --replay FILE [--fast] "
                             "| --verify FILE | --convert IN OUT\n");
        EXPECT_EQ(r.out, "") << c.second;
    }
    EXPECT_EQ(listing(dir), std::set<std::string>{"img"});
}

} // namespace
