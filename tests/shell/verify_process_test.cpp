// Verifying recordings with the game as a process: the recorded games with
// their verdict and scores, recordings that were changed, cut off or are no
// recording at all, and a recording started from a given seed.
#include "tests/shell/programs.h"
#include "tests/support/process.h"
#include "tests/support/recordings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string corpus_dir = ZELVO_SOURCE_DIR "/tests/replays/";

// A display driver that cannot work here: a verification must choose its own.
const std::vector<std::string> no_display = {"SDL_VIDEODRIVER=x11", "DISPLAY=:none"};

// The frame number of a record or end line ("t 12 40", "end 830 ...").
unsigned frame_of(const std::string &line) {
    return std::stoul(line.substr(line.find(' ') + 1));
}

std::string text_of(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    return text;
}

// Runs --verify on `file` from an empty folder, which it must leave empty.
ProcessResult verify(const std::string &file, const char *what) {
    std::string dir = make_temp_dir("verify");
    ProcessResult r = run_process({zelvo, "--verify", file}, dir, no_display, -1, 120);
    EXPECT_EQ(listing(dir), std::set<std::string>{}) << what << ": the verifier wrote a file";
    return r;
}

struct RecordedGame {
    const char *file;
    const char *games; // the JSON list the verifier must print
};

TEST(Verify, TheRecordedGamesVerifyWithTheGamesTheirPlayersPlayed) {
    // What tools/replay_player.py played in each: 6 points for every triple. Its
    // player lines up every triple with the game paused, so each moved a paused piece.
    const RecordedGame cases[] = {
        // 26 triples cleared through every speed step, then Escape.
        {"every-speed-step.rep", R"([{"ended": "left", "score": 156, "tabs": 26, )"
                                 R"("tabs_per_step": 5, "moved_while_paused": true}])"},
        // One triple, then every piece dropped until the board filled.
        {"gameover-name-shift-backspace-close.rep",
         R"([{"ended": "full", "score": 6, "tabs": 1, "tabs_per_step": 10, )"
         R"("moved_while_paused": true}])"},
        // The options set to 5 triples a step, then ten triples in every direction, then Escape.
        {"options-apply-speed-steps.rep", R"([{"ended": "left", "score": 60, "tabs": 10, )"
                                          R"("tabs_per_step": 5, "moved_while_paused": true}])"},
        // One triple, a pause, then Escape.
        {"skip-triple-pause-quit.rep", R"([{"ended": "left", "score": 6, "tabs": 1, )"
                                       R"("tabs_per_step": 10, "moved_while_paused": true}])"},
    };
    for (const RecordedGame &c : cases) {
        std::string file = corpus_dir + c.file;
        std::vector<std::string> lines = lines_of(read_file(file));
        ASSERT_FALSE(lines.empty()) << c.file;
        ProcessResult r = verify(file, c.file);
        EXPECT_EQ(r.status, 0) << c.file << "\n" << r.err;
        EXPECT_EQ(r.out,
                  "{\"verdict\": \"ok\", \"frames\": " + std::to_string(frame_of(lines.back())) +
                      ", \"games\": " + c.games + "}\n")
            << c.file;
        EXPECT_EQ(r.err, "") << c.file;
    }
}

// One way of changing a recording; returns the frame where it must diverge.
struct Change {
    const char *what;
    unsigned (*change)(std::vector<std::string> &lines);
};

// The first digit of a digest at the end of `line`, turned into another one.
void flip_digest(std::string &line) {
    char &digit = line[line.size() - 16];
    digit = digit == '0' ? '1' : '0';
}

TEST(Verify, AChangedRecordingDivergesWhereTheChangeShows) {
    const Change cases[] = {
        {"the table's digest at the end",
         [](std::vector<std::string> &lines) {
             flip_digest(lines.back());
             return frame_of(lines.back());
         }},
        {"the digest of the last landing",
         [](std::vector<std::string> &lines) {
             size_t i = lines.size() - 1;
             while (lines[i].compare(0, 2, "d ") != 0) {
                 --i;
             }
             flip_digest(lines[i]);
             return frame_of(lines[i]);
         }},
        {"a clock read taken out",
         [](std::vector<std::string> &lines) {
             size_t i = lines.size() / 2;
             while (lines[i].compare(0, 2, "t ") != 0) {
                 ++i;
             }
             unsigned frame = frame_of(lines[i]);
             lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
             return frame;
         }},
    };
    for (const Change &c : cases) {
        std::vector<std::string> lines = lines_of(read_file(corpus_dir + "every-speed-step.rep"));
        unsigned frame = c.change(lines);
        std::string dir = make_temp_dir("changed");
        write_file(dir + "/changed.rep", text_of(lines));
        ProcessResult r = verify(dir + "/changed.rep", c.what);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        std::string verdict =
            "{\"verdict\": \"diverged\", \"frames\": " + std::to_string(frame) + ", ";
        EXPECT_EQ(r.out.substr(0, verdict.size()), verdict) << c.what;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.what << ": " << r.out;
    }
}

// A recording cut off after the records of `frame`, then `tail` appended.
struct Cut {
    const char *what;
    int next_lines;   // whole lines of the next frame kept
    const char *tail; // the start of a line, cut off in the middle
};

TEST(Verify, ARecordingCutOffPlaysToItsLastWholeFrameAndSaysItIsUnfinished) {
    std::vector<std::string> lines = lines_of(read_file(corpus_dir + "skip-triple-pause-quit.rep"));
    // Cut in the frame where the first piece lands: the game runs, no triple is cleared yet,
    // and the piece has been moved while the game stood paused.
    size_t landing = 0;
    while (lines[landing].compare(0, 2, "d ") != 0) {
        ++landing;
    }
    unsigned frame = frame_of(lines[landing]);
    size_t next = landing;
    while (frame_of(lines[next]) == frame) {
        ++next;
    }
    const Cut cases[] = {
        {"at the end of a frame", 0, ""},
        {"inside a line", 0, "t 9"},
        {"inside a frame", 1, ""},
        {"inside a frame and a line", 1, "e "},
    };
    for (const Cut &c : cases) {
        std::vector<std::string> kept(
            lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(next) + c.next_lines);
        std::string dir = make_temp_dir("cut");
        write_file(dir + "/cut.rep", text_of(kept) + c.tail);

        ProcessResult r = verify(dir + "/cut.rep", c.what);
        EXPECT_EQ(r.status, 3) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, "{\"verdict\": \"unfinished\", \"frames\": " + std::to_string(frame) +
                             ", \"games\": [{\"ended\": \"running\", \"score\": 0, \"tabs\": "
                             "0, \"tabs_per_step\": 10, \"moved_while_paused\": true}]}\n")
            << c.what;

        std::string art = directory_with_artwork("cut-replay");
        ProcessResult back = run_process({zelvo, "--replay", dir + "/cut.rep", "--fast"}, art,
                                         {"SDL_VIDEODRIVER=dummy"}, -1, 120);
        EXPECT_EQ(back.status, 3) << c.what << "\n" << back.err;
        std::string said = "replay ended early at frame " + std::to_string(frame) + "\n";
        ASSERT_GE(back.out.size(), said.size()) << c.what;
        EXPECT_EQ(back.out.substr(back.out.size() - said.size()), said) << c.what;
        EXPECT_EQ(listing(art), std::set<std::string>{"img"}) << c.what;
    }
}

TEST(Verify, ARecordingThatLostOnlyItsEndLineIsUnfinishedAfterItsLastFrame) {
    std::vector<std::string> lines = lines_of(read_file(corpus_dir + "skip-triple-pause-quit.rep"));
    unsigned frames = frame_of(lines.back());
    lines.pop_back();
    std::string dir = make_temp_dir("no-end");
    write_file(dir + "/no-end.rep", text_of(lines));
    ProcessResult r = verify(dir + "/no-end.rep", "no end line");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "{\"verdict\": \"unfinished\", \"frames\": " + std::to_string(frames) +
                         R"(, "games": [{"ended": "left", "score": 6, "tabs": 1, )"
                         R"("tabs_per_step": 10, "moved_while_paused": true}]})"
                         "\n");
}

struct NoRecording {
    const char *name; // in the folder; made by the test
    const char *reason;
};

TEST(Verify, WhatIsNoRecordingIsBadWithItsReason) {
    std::string dir = make_temp_dir("bad");
    write_file(dir + "/text.rep", "hello\n");
    write_file(dir + "/empty.rep", "");
    write_file(dir + "/binary.rep", std::string("\0\xff\x7f\"\\\n", 6));
    write_file(dir + "/records.rep", "zelvo replay 1\nseed 1\ntable 00\n");
    ASSERT_EQ(mkdir((dir + "/folder.rep").c_str(), 0755), 0);
    const NoRecording cases[] = {
        {"text.rep", "line 1: not a replay file of this version"},
        {"empty.rep", "empty file"},
        {"binary.rep", "line 1: not a replay file of this version"},
        {"records.rep", "line 3: no table"},
        {"folder.rep", "not a regular file"},
        {"missing.rep", "No such file or directory"},
    };
    for (const NoRecording &c : cases) {
        std::string file = dir + "/" + c.name;
        ProcessResult r = verify(file, c.name);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out,
                  std::string(R"({"verdict": "bad", "frames": 0, "games": [], "reason": ")") +
                      c.reason + "\"}\n")
            << c.name;
        EXPECT_EQ(r.err, "bad replay file " + file + ": " + c.reason + "\n") << c.name;
    }
}

TEST(Verify, TheArtworkIsTakenFromTheWorkingFolderFirstAndItsLackIsNoVerdict) {
    // A copy of the game with no img/ beside it.
    std::string dir = make_temp_dir("art");
    ASSERT_EQ(mkdir((dir + "/bin").c_str(), 0755), 0);
    write_file(dir + "/bin/Zelvo", read_file(zelvo));
    ASSERT_EQ(chmod((dir + "/bin/Zelvo").c_str(), 0755), 0);
    const std::string file = corpus_dir + "skip-triple-pause-quit.rep";

    std::string with_art = directory_with_artwork("art-here");
    ProcessResult r = run_process({dir + "/bin/Zelvo", "--verify", file}, with_art, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 17), "{\"verdict\": \"ok\",") << r.out;

    struct stat st;
    if (stat(ZELVO_INSTALLED_ART, &st) == 0) {
        GTEST_SKIP() << "the game's artwork is installed here, so it is always found";
    }
    std::string empty = make_temp_dir("art-nowhere");
    r = run_process({dir + "/bin/Zelvo", "--verify", file}, empty, {});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "") << "no verdict without the pictures the recording was played with";
    EXPECT_EQ(r.err,
              "Zelvo: --verify finds no artwork (img/ here, beside the game or installed)\n");
    EXPECT_EQ(listing(empty), std::set<std::string>{});
}

TEST(Verify, ARecordingMadeFromAGivenSeedStartsFromItAndVerifies) {
    std::string dir = directory_with_artwork("seeded");
    // SDL turns SIGTERM into a close request, which the recording keeps as an event.
    ProcessResult r = run_process({zelvo, "--record", "game.rep", "--seed", "4294967295"}, dir,
                                  {"SDL_VIDEODRIVER=dummy"}, TERM_WHEN_CAUGHT);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(recording_text(dir + "/game.rep"));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[1], "seed 4294967295");

    ProcessResult back = verify(dir + "/game.rep", "seeded");
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_EQ(back.out, "{\"verdict\": \"ok\", \"frames\": " +
                            std::to_string(frame_of(lines.back())) + ", \"games\": []}\n");
}

} // namespace

namespace {

// The "ended" of every game in a verdict line, in order.
std::vector<std::string> endings(const std::string &verdict) {
    std::vector<std::string> found;
    const std::string key = "\"ended\": \"";
    for (size_t at = verdict.find(key); at != std::string::npos; at = verdict.find(key, at)) {
        at += key.size();
        found.push_back(verdict.substr(at, verdict.find('"', at) - at));
    }
    return found;
}

struct PlanCase {
    const char *plan;
    std::vector<std::string> endings;
};

TEST(Recorder, EveryPlanRecordsQuietlyAGameTheVerifierAccepts) {
    const PlanCase cases[] = {
        {"full", {"full"}},  {"escape", {"left"}}, {"two", {"full", "full"}},
        {"moves", {"full"}}, {"close", {"left"}},
    };
    for (const PlanCase &c : cases) {
        std::string dir = make_temp_dir("plan");
        ProcessResult r =
            run_process({recorder, "--seed", "7", "--out", "game.rep", "--plan", c.plan}, dir, {});
        EXPECT_EQ(r.status, 0) << c.plan << "\n" << r.err;
        EXPECT_EQ(r.out + r.err, "") << c.plan;
        EXPECT_EQ(listing(dir), std::set<std::string>{"game.rep"}) << c.plan;

        ProcessResult v = verify(dir + "/game.rep", c.plan);
        EXPECT_EQ(v.status, 0) << c.plan << "\n" << v.out << v.err;
        EXPECT_EQ(v.out.compare(0, 20, "{\"verdict\": \"ok\", \"f"), 0) << c.plan << ": " << v.out;
        EXPECT_EQ(endings(v.out), c.endings) << c.plan << ": " << v.out;
    }
}

// The value of `key` in the first game of a verdict line, as it stands there.
std::string first_game_value(const std::string &verdict, const std::string &key) {
    size_t at = verdict.find("\"" + key + "\": ");
    if (at == std::string::npos) {
        return "";
    }
    at += key.size() + 4;
    return verdict.substr(at, verdict.find_first_of(",}", at) - at);
}

struct JudgedGame {
    std::vector<std::string> options; // after --seed 7 --out game.rep
    const char *tabs_per_step;
    const char *moved_while_paused;
};

TEST(Verify, EachGameSaysItsSpeedStepAndWhetherAPausedPieceWasMoved) {
    const JudgedGame cases[] = {
        {{"--plan", "full"}, "10", "false"},
        {{"--plan", "full", "--lines", "5"}, "5", "false"},
        {{"--plan", "moves", "--lines", "15"}, "15", "false"},
        // Paused, a piece moved left and turned, and the game let go on.
        {{"--plan", "paused-move"}, "10", "true"},
        // Paused at every piece, with nothing moved while it stands.
        {{"--plan", "survive", "--rest", "2"}, "10", "false"},
    };
    for (const JudgedGame &c : cases) {
        std::vector<std::string> argv = {recorder, "--seed", "7", "--out", "game.rep"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        std::string what = c.options[1] + (c.options.size() > 2 ? " " + c.options[3] : "");
        std::string dir = make_temp_dir("judged");
        ProcessResult r = run_process(argv, dir, {});
        ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
        ProcessResult v = verify(dir + "/game.rep", what.c_str());
        EXPECT_EQ(v.status, 0) << what << "\n" << v.out << v.err;
        EXPECT_EQ(endings(v.out), std::vector<std::string>{"full"}) << what << ": " << v.out;
        EXPECT_EQ(first_game_value(v.out, "tabs_per_step"), c.tabs_per_step) << what;
        EXPECT_EQ(first_game_value(v.out, "moved_while_paused"), c.moved_while_paused) << what;
    }
}

// The clock's span over a recording: its last reading less its first, ms.
unsigned long clock_span(const std::string &text) {
    unsigned long first = 0;
    unsigned long last = 0;
    bool seen = false;
    for (const std::string &line : lines_of(text)) {
        if (line.compare(0, 2, "t ") == 0) {
            last = std::stoul(line.substr(line.rfind(' ') + 1));
            first = seen ? first : last;
            seen = true;
        }
    }
    return last - first;
}

struct LongGame {
    const char *minutes;
    const char *rest; // seconds paused at each new piece
};

TEST(Recorder, ASurvivingPlayerMakesLongGamesThatEndFullAndVerify) {
    // Played without a break the player lasts some ten minutes once the
    // speed is up, so the long games rest at each piece.
    const LongGame cases[] = {{"30", "8"}, {"120", "30"}};
    for (const LongGame &c : cases) {
        std::string dir = make_temp_dir("long");
        ProcessResult r = run_process({recorder, "--seed", "1", "--out", "game.rep", "--plan",
                                       "survive", "--minutes", c.minutes, "--rest", c.rest},
                                      dir, {}, -1, 300);
        ASSERT_EQ(r.status, 0) << c.minutes << " minutes\n" << r.err;
        std::string text = recording_text(dir + "/game.rep");
        EXPECT_GE(clock_span(text), std::stoul(c.minutes) * 60000) << c.minutes << " minutes";

        ProcessResult v = verify(dir + "/game.rep", c.minutes);
        EXPECT_EQ(v.status, 0) << c.minutes << " minutes\n" << v.out << v.err;
        EXPECT_EQ(v.out.compare(0, 20, "{\"verdict\": \"ok\", \"f"), 0) << v.out;
        EXPECT_EQ(endings(v.out), std::vector<std::string>{"full"}) << v.out;
        EXPECT_EQ(first_game_value(v.out, "moved_while_paused"), "false") << v.out;
    }
}

TEST(Recorder, ThePlayerWhoNeverRestsFailsAtTwoHoursAndSaysWhen) {
    std::string dir = make_temp_dir("short-lived");
    ProcessResult r = run_process(
        {recorder, "--seed", "1", "--out", "game.rep", "--plan", "survive", "--minutes", "120"},
        dir, {}, -1, 300);
    EXPECT_EQ(r.status, 1);
    const std::string said = "zelvo_recorder: the board filled after ";
    EXPECT_EQ(r.err.compare(0, said.size(), said), 0) << r.err;
    EXPECT_NE(r.err.find(" of 120 minutes of play, "), std::string::npos) << r.err;
}

TEST(Recorder, TheSameSeedDealsTheSamePiecesAndAnotherSeedOthers) {
    std::string dir = make_temp_dir("seeds");
    for (const char *name : {"a.rep", "b.rep"}) {
        ProcessResult r = run_process(
            {recorder, "--seed", "4294967295", "--out", name, "--plan", "moves"}, dir, {});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    ProcessResult r =
        run_process({recorder, "--seed", "0", "--out", "c.rep", "--plan", "moves"}, dir, {});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string a = recording_text(dir + "/a.rep");
    ASSERT_EQ(lines_of(a).at(1), "seed 4294967295");
    EXPECT_EQ(read_file(dir + "/a.rep"), read_file(dir + "/b.rep"));
    std::string c = recording_text(dir + "/c.rep");
    ASSERT_EQ(lines_of(c).at(1), "seed 0");
    // The landings tell the pieces apart: the first one's digest holds the board.
    auto first_landing = [](const std::string &text) {
        size_t at = text.find("\nd ");
        return at == std::string::npos ? std::string()
                                       : text.substr(at, text.find('\n', at + 1) - at);
    };
    EXPECT_FALSE(first_landing(a).empty());
    EXPECT_NE(first_landing(a), first_landing(c));
}

TEST(Recorder, ABadCommandLineOrAnUnwritableFileFails) {
    std::string dir = make_temp_dir("recorder-bad");
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"--out", "a.rep"}, 2},
        {{"--seed", "x", "--out", "a.rep"}, 2},
        {{"--seed", "1", "--out", "a.rep", "--plan", "win"}, 2},
        {{"--seed", "1", "--out", "a.rep", "--lines", "4"}, 2},
        {{"--seed", "1", "--out", "a.rep", "--minutes", "0"}, 2},
        {{"--seed", "1", "--out", "no/such/folder/a.rep"}, 2},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {recorder};
        argv.insert(argv.end(), c.first.begin(), c.first.end());
        ProcessResult r = run_process(argv, dir, {});
        EXPECT_EQ(r.status, c.second) << c.first.back();
        EXPECT_NE(r.err, "") << c.first.back();
    }
    EXPECT_EQ(listing(dir), std::set<std::string>{});
}

} // namespace
