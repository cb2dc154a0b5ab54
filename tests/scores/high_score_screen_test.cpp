// The end of a game and the high-score screen: which state opens, what each
// key does to the name, and what the player reads on the screen.
#include "game/game.h"
#include "scores/scores.h"
#include "screens/screens.h"
#include "tests/scores/scores_test_support.h"
#include "tests/support/probe_font.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The title and the fixture's eight rows, where the player reads them.
std::vector<TextLine> fixture_table() {
    return {
        {45, 90, "High Scores"}, {45, 120, "1) r0: 80"}, {45, 140, "2) r1: 70"},
        {45, 160, "3) r2: 60"},  {45, 180, "4) r3: 50"}, {45, 200, "5) r4: 40"},
        {45, 220, "6) r5: 30"},  {45, 240, "7) r6: 20"}, {45, 260, "8) r7: 10"},
    };
}

// A seed after which the next frame does, or does not, show the name's
// cursor: it shows when that frame's rand() % 5 is 4.
unsigned seed_for_cursor(bool cursor) {
    for (unsigned seed = 1;; ++seed) {
        srand(seed);
        if ((rand() % 5 == 4) == cursor) {
            return seed;
        }
    }
}

// Starts from a table of eight known rows, writing with the probe font, and
// puts the world back afterwards. Each test runs in an empty folder, where a
// stored name saves scores.dat.
class HighScoreScreen : public FreshDir {
protected:
    void SetUp() override {
        FreshDir::SetUp();
        use_probe_font();
        paint.hwnd = &kdhwnd; // render draws the text panel
        for (int i = 0; i < SCORE_ROWS; ++i) {
            std::string name = "r" + std::to_string(i);
            memcpy(pstart.scores.entries[i].name, name.c_str(), name.size() + 1);
            pstart.scores.entries[i].score = 80 - 10 * i; // 80 down to 10
        }
        pstart.scores.entering = false;
        pstart.scores.unsaved_count = 0;
        // As the game found it at start: a save merges into the file.
        unsigned char image[SCORE_ROWS * 260];
        pstart.scores.to_bytes(image);
        write_file("scores.dat", std::string(reinterpret_cast<char *>(image), sizeof image));
        kdhwnd.screen = SCREEN_GAME;
    }
    void TearDown() override { FreshDir::TearDown(); }

    // Ends a game with `score` points.
    static void end_game(int score) {
        game.matrix.score = score;
        gameover();
    }

    static void press(const std::vector<int> &keys) {
        for (int k : keys) {
            highscores_key(k);
        }
    }

    // The name as stored: namelen bytes, which may include zero bytes.
    static std::string typed() {
        const HighScores &t = pstart.scores;
        return std::string(t.name, t.name + t.namelen);
    }

    static std::string row(int i) {
        char text[300];
        highscores_row(i, text, sizeof text);
        return text;
    }

    // Draws one frame of the high-score screen on a cleared display.
    static void show() {
        SDL_FillRect(kdhwnd.surface, nullptr, 0);
        render(SCREEN_SCORES);
    }

    // Expects every line to be read at its place and no other text anywhere.
    static void expect_screen(const std::vector<TextLine> &lines) {
        for (const TextLine &line : lines) {
            EXPECT_TRUE(shows(line));
        }
        EXPECT_EQ(white_outside(lines), 0) << "text drawn outside the expected lines";
    }

private:
    WorldSnapshot world_;
};

TEST_F(HighScoreScreen, GameOverOpensNameEntryOnlyAboveTheLastRow) {
    struct Case {
        int last;  // score of the table's last row
        int score; // the game's score
        bool entering;
    };
    const Case cases[] = {{0, 0, false}, {0, 1, true}, {10, 10, false}, {10, 11, true}};
    for (const Case &c : cases) {
        pstart.scores.entries[7].score = c.last;
        pstart.scores.entering = false;
        pstart.scores.newscore = -1;
        kdhwnd.screen = SCREEN_GAME;
        end_game(c.score);
        EXPECT_EQ(kdhwnd.screen, SCREEN_SCORES) << "score " << c.score;
        EXPECT_EQ(pstart.scores.entering, c.entering) << "last " << c.last << ", score " << c.score;
        EXPECT_EQ(pstart.scores.newscore, c.entering ? c.score : -1) << "score " << c.score;
    }
}

TEST_F(HighScoreScreen, SecondQualifyingGameStartsWithAnEmptyName) {
    end_game(75);
    press({'l', 'o', 'n', 'g', 'n', 'a', 'm', 'e', SDLK_RETURN});
    ASSERT_STREQ(pstart.scores.entries[1].name, "longname");
    press({SDLK_RETURN});
    ASSERT_EQ(kdhwnd.screen, SCREEN_MENU);

    end_game(76);
    EXPECT_TRUE(pstart.scores.entering);
    EXPECT_EQ(pstart.scores.namelen, 0);
    EXPECT_STREQ(pstart.scores.name, "");
    press({'x', SDLK_RETURN});
    EXPECT_STREQ(pstart.scores.entries[1].name, "x");
    EXPECT_EQ(pstart.scores.entries[1].score, 76);
    EXPECT_STREQ(pstart.scores.entries[2].name, "longname");
}

TEST_F(HighScoreScreen, KeysEditTheName) {
    struct Case {
        const char *what;
        std::vector<int> keys;
        std::string stored; // namelen bytes of the name
        const char *shown;  // up to the first terminator
    };
    const Case cases[] = {
        {"letters", {'a', 'b', 'c'}, "abc", "abc"},
        {"backspace removes the last", {'a', 'b', 'c', SDLK_BACKSPACE}, "ab", "ab"},
        {"backspace on one character", {'a', SDLK_BACKSPACE}, "", ""},
        {"backspace on no character", {SDLK_BACKSPACE}, "", ""},
        {"backspace twice on one", {'a', SDLK_BACKSPACE, SDLK_BACKSPACE, 'b'}, "b", "b"},
        {"left shift then a", {SDLK_LSHIFT, 'a'}, "0a", "0a"},
        {"right shift", {SDLK_RSHIFT}, "/", "/"},
        {"escape", {SDLK_ESCAPE}, "\x1b", "\x1b"},
        {"tab", {SDLK_TAB}, "\t", "\t"},
        {"arrows",
         {SDLK_UP, SDLK_DOWN, SDLK_RIGHT, SDLK_LEFT},
         "\x11\x12\x13\x14",
         "\x11\x12\x13\x14"},
        {"keypad 0 stores a terminator", {'a', SDLK_KP0, 'b'}, std::string("a\0b", 3), "a"},
        {"backspace over keypad 0", {'a', SDLK_KP0, SDLK_BACKSPACE, 'c'}, "ac", "ac"},
    };
    for (const Case &c : cases) {
        end_game(100);
        press(c.keys);
        EXPECT_EQ(typed(), c.stored) << c.what;
        EXPECT_EQ(pstart.scores.name[pstart.scores.namelen], '\0') << c.what;
        EXPECT_STREQ(pstart.scores.name, c.shown) << c.what;
        EXPECT_TRUE(pstart.scores.entering) << c.what;
        EXPECT_EQ(kdhwnd.screen, SCREEN_SCORES) << c.what;
    }
}

TEST_F(HighScoreScreen, NameStopsAt254Characters) {
    end_game(100);
    press(std::vector<int>(254, 'x'));
    ASSERT_EQ(pstart.scores.namelen, 254);
    press({'y'});
    EXPECT_EQ(typed(), std::string(254, 'x')) << "a 255th character is ignored";
    EXPECT_EQ(pstart.scores.name[254], '\0');
    press({SDLK_BACKSPACE, 'z'});
    EXPECT_EQ(typed(), std::string(253, 'x') + "z") << "backspace still works at the limit";
    press({SDLK_RETURN});
    EXPECT_EQ(std::string(pstart.scores.entries[0].name), std::string(253, 'x') + "z");

    // Keys that store a terminator count towards the limit too.
    end_game(100);
    press(std::vector<int>(254, SDLK_KP0));
    press({'a'});
    EXPECT_EQ(pstart.scores.namelen, 254);
    EXPECT_EQ(typed(), std::string(254, '\0'));
}

TEST_F(HighScoreScreen, ReturnStoresTheEntryThenLeavesForTheMenu) {
    end_game(40);
    press({'a', 'b', 'c'});
    EXPECT_STREQ(pstart.scores.entries[4].name, "r4") << "the table changes only on Return";
    press({SDLK_RETURN});
    EXPECT_FALSE(pstart.scores.entering);
    EXPECT_EQ(kdhwnd.screen, SCREEN_SCORES);
    EXPECT_STREQ(pstart.scores.entries[5].name, "abc") << "below the older row with 40";
    EXPECT_EQ(pstart.scores.entries[5].score, 40);
    EXPECT_STREQ(pstart.scores.entries[7].name, "r6");

    // Keys other than Return do nothing in the table state.
    HighScores before = pstart.scores;
    press({SDLK_ESCAPE, 'q', SDLK_BACKSPACE, SDLK_KP0, SDLK_UP});
    EXPECT_EQ(kdhwnd.screen, SCREEN_SCORES);
    EXPECT_EQ(memcmp(&before, &pstart.scores, sizeof before), 0);

    press({SDLK_RETURN});
    EXPECT_EQ(kdhwnd.screen, SCREEN_MENU);
}

TEST_F(HighScoreScreen, TheReturnThatStoresANameSavesTheTableAtOnce) {
    end_game(45);
    struct stat before;
    ASSERT_EQ(stat("scores.dat", &before), 0);
    press({'n', 'e', 'w'});
    struct stat typing;
    ASSERT_EQ(stat("scores.dat", &typing), 0);
    EXPECT_EQ(typing.st_ino, before.st_ino) << "typing saves nothing";
    press({SDLK_RETURN});
    std::string f = read_file("scores.dat");
    ASSERT_EQ(f.size(), 2080u) << "saved by the Return that stored the name";
    EXPECT_EQ(f.substr(4 * 260, 4), std::string("new\0", 4)) << "row 4, below the 50";
    EXPECT_EQ(f.substr(4 * 260 + 256, 4), std::string("\0\0\0\x2D", 4));
    EXPECT_EQ(f.substr(3 * 260, 3), std::string("r3\0", 3));
    EXPECT_EQ(listing(), "scores.dat") << "no temporary file is left";

    // Leaving for the menu changes nothing, so nothing more is written.
    write_file("scores.dat", "marker");
    press({SDLK_RETURN});
    EXPECT_EQ(kdhwnd.screen, SCREEN_MENU);
    EXPECT_EQ(read_file("scores.dat"), "marker");
}

TEST_F(HighScoreScreen, ScoreThatDoesNotQualifyShowsTheTableUnchanged) {
    HighScores before = pstart.scores;
    end_game(10);
    EXPECT_EQ(kdhwnd.screen, SCREEN_SCORES);
    EXPECT_FALSE(pstart.scores.entering);
    press({SDLK_RETURN});
    EXPECT_EQ(kdhwnd.screen, SCREEN_MENU);
    EXPECT_EQ(memcmp(&before, &pstart.scores, sizeof before), 0);
}

TEST_F(HighScoreScreen, RowsReadRankNameAndScore) {
    end_game(15);
    press({SDLK_RETURN}); // an empty name
    pstart.scores.entries[2].score = -5;
    memset(pstart.scores.entries[3].name, 'A', sizeof pstart.scores.entries[3].name);

    EXPECT_EQ(row(0), "1) r0: 80");
    EXPECT_EQ(row(2), "3) r2: -5");
    EXPECT_EQ(row(3), "4) " + std::string(256, 'A') + ": 50")
        << "a name without a terminator is shown up to the end of its field";
    EXPECT_EQ(row(7), "8) : 15");
}

TEST_F(HighScoreScreen, DrawingTakesOneRandomNumberPerFrameOnlyWhileANameIsTyped) {
    srand(7);
    std::vector<int> sequence;
    for (int i = 0; i < 4; ++i) {
        sequence.push_back(rand());
    }

    srand(7);
    highscores_draw(); // table state
    EXPECT_EQ(rand(), sequence[0]) << "the table state draws no cursor";

    end_game(100);
    memset(pstart.scores.entries[0].name, 'A', sizeof pstart.scores.entries[0].name);
    srand(7);
    highscores_draw();
    highscores_draw();
    EXPECT_EQ(rand(), sequence[2]) << "one fresh number for each frame's cursor";
}

TEST_F(HighScoreScreen, TableStateReadsTitleRowsAndTheWayOn) {
    end_game(10);
    show();
    std::vector<TextLine> lines = fixture_table();
    lines.push_back({280, 120, "Press Enter to continue..."});
    expect_screen(lines);
}

TEST_F(HighScoreScreen, NameEntryReadsThePromptAndTheNameThenTheNewRow) {
    end_game(40);
    press({'a', 'b', 'c'});
    // The cursor shows on exactly the frames whose rand() % 5 is 4.
    int with_cursor = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        srand(seed);
        bool cursor = rand() % 5 == 4;
        with_cursor += cursor;
        srand(seed);
        show();
        std::vector<TextLine> lines = fixture_table();
        lines.push_back({280, 120, "Input Name: "});
        lines.push_back({420, 120, cursor ? "abc_" : "abc"});
        expect_screen(lines);
    }
    EXPECT_GT(with_cursor, 0) << "no frame with the cursor was seen";
    EXPECT_LT(with_cursor, 20) << "no frame without the cursor was seen";

    press({SDLK_BACKSPACE});
    srand(seed_for_cursor(false));
    show();
    EXPECT_TRUE(shows({420, 120, "ab"}));

    // The new row shows from the first frame after Return, below the older 40.
    press({SDLK_RETURN});
    show();
    std::vector<TextLine> lines = fixture_table();
    lines[6] = {45, 220, "6) ab: 40"};
    lines[7] = {45, 240, "7) r5: 30"};
    lines[8] = {45, 260, "8) r6: 20"};
    lines.push_back({280, 120, "Press Enter to continue..."});
    expect_screen(lines);
}

} // namespace
