// The table in memory: which scores earn a row and where a new row goes.
#include "scores/scores.h"
#include "tests/scores/scores_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A table with the given scores, rows named "r0" to "r7" in order.
HighScores table_of(const int32_t (&scores)[SCORE_ROWS]) {
    HighScores t;
    for (int i = 0; i < SCORE_ROWS; ++i) {
        std::string name = "r" + std::to_string(i);
        memcpy(t.entries[i].name, name.c_str(), name.size() + 1);
        t.entries[i].score = scores[i];
    }
    return t;
}

// The rows as "name:score" separated by spaces, best first.
std::string rows(const HighScores &t) {
    std::string s;
    for (const ScoreEntry &e : t.entries) {
        s += (s.empty() ? "" : " ") + std::string(e.name) + ":" + std::to_string(e.score);
    }
    return s;
}

TEST(TableOrder, OnlyAScoreAboveTheLastRowQualifies) {
    struct Case {
        int32_t last;
        int score;
        bool qualifies;
    };
    const Case cases[] = {
        {0, 0, false},   {0, 1, true},   {30, 30, false}, {30, 31, true},
        {30, 29, false}, {-5, -4, true}, {-5, -5, false},
    };
    for (const Case &c : cases) {
        HighScores t = table_of({90, 80, 70, 60, 50, 40, 35, c.last});
        EXPECT_EQ(t.qualifies(c.score), c.qualifies) << "last " << c.last << ", score " << c.score;
    }
}

TEST(TableOrder, NewRowGoesBelowEveryRowWithItsScore) {
    struct Case {
        const char *name;
        int score;
        const char *after;
    };
    const Case cases[] = {
        {"new", 50, "r0:90 r1:80 r2:50 r3:50 new:50 r4:40 r5:30 r6:20"},
        {"new", 95, "new:95 r0:90 r1:80 r2:50 r3:50 r4:40 r5:30 r6:20"},
        {"new", 90, "r0:90 new:90 r1:80 r2:50 r3:50 r4:40 r5:30 r6:20"},
        {"new", 11, "r0:90 r1:80 r2:50 r3:50 r4:40 r5:30 r6:20 new:11"},
        {"", 45, "r0:90 r1:80 r2:50 r3:50 :45 r4:40 r5:30 r6:20"},
    };
    for (const Case &c : cases) {
        HighScores t = table_of({90, 80, 50, 50, 40, 30, 20, 10});
        t.insert(c.name, c.score);
        EXPECT_EQ(rows(t), c.after) << "insert " << c.name << ":" << c.score;
    }
}

TEST(TableOrder, RowsWithEqualScoresKeepTheirOrderOverSeveralInserts) {
    HighScores t = table_of({0, 0, 0, 0, 0, 0, 0, 0});
    t.insert("a", 7);
    t.insert("b", 7);
    t.insert("c", 7);
    EXPECT_EQ(rows(t), "a:7 b:7 c:7 r0:0 r1:0 r2:0 r3:0 r4:0");
}

TEST(TableOrder, FirstInsertIntoAnUnsortedTableSortsAllOfIt) {
    // The row dropped is the last one in file order, not the lowest score.
    HighScores t = table_of({5, 50, 0, 20, 70, 1, 3, 2});
    t.insert("n", 4);
    EXPECT_EQ(rows(t), "r4:70 r1:50 r3:20 r0:5 n:4 r6:3 r5:1 r2:0");
}

TEST(TableOrder, NameLongerThanItsFieldIsCutToFit) {
    HighScores t = table_of({90, 80, 70, 60, 50, 40, 30, 20});
    std::string longname(300, 'z');
    t.insert(longname.c_str(), 100);
    EXPECT_EQ(std::string(t.entries[0].name), std::string(255, 'z'));
    EXPECT_EQ(t.entries[0].score, 100);
    EXPECT_STREQ(t.entries[1].name, "r0") << "the next row is untouched";
}

} // namespace

namespace {

// Names stored in one run reach a table the way they would have reached it
// one by one, however many saves failed in between: the save stores them
// into the file as name entry would, in their order.
TEST(TableOrder, ARunsUnsavedNamesGoIntoTheFileAsIfStoredThere) {
    struct Case {
        std::vector<int> scores; // stored in this order, named "n0", "n1", ...
        const char *file;        // the table file afterwards
    };
    const Case cases[] = {
        {{45}, "r0:90 r1:80 r2:50 r3:50 n0:45 r4:40 r5:30 r6:20"},
        {{10, 95}, "n1:95 r0:90 r1:80 r2:50 r3:50 r4:40 r5:30 r6:20"},
        {{50, 50}, "r0:90 r1:80 r2:50 r3:50 n0:50 n1:50 r4:40 r5:30"},
        {{5}, "r0:90 r1:80 r2:50 r3:50 r4:40 r5:30 r6:20 r7:10"}, // below the file's last row
        // More than eight before a save: the weakest (the latest among
        // equals) is the one that could never reach a table anyway.
        {{160, 161, 162, 163, 164, 165, 166, 167, 168},
         "n8:168 n7:167 n6:166 n5:165 n4:164 n3:163 n2:162 n1:161"},
        {{170, 170, 170, 170, 170, 170, 170, 170, 170},
         "n0:170 n1:170 n2:170 n3:170 n4:170 n5:170 n6:170 n7:170"},
        {{199, 160, 199, 199, 199, 199, 199, 199, 199, 161},
         "n0:199 n2:199 n3:199 n4:199 n5:199 n6:199 n7:199 n8:199"},
        {{150, 150, 199, 199, 199, 199, 199, 199, 180},
         "n2:199 n3:199 n4:199 n5:199 n6:199 n7:199 n8:180 n0:150"},
        {{155, 199, 199, 199, 199, 199, 199, 199, 156, 155},
         "n1:199 n2:199 n3:199 n4:199 n5:199 n6:199 n7:199 n8:156"},
    };
    const HighScores file = table_of({90, 80, 50, 50, 40, 30, 20, 10});
    for (const Case &c : cases) {
        HighScores run = file;
        run.unsaved_count = 0;
        for (size_t i = 0; i < c.scores.size(); ++i) {
            run.insert(("n" + std::to_string(i)).c_str(), c.scores[i]);
        }
        unsigned char image[SCORE_ROWS * 260];
        file.to_bytes(image);
        run.merge_into(image);
        HighScores saved;
        saved.from_bytes(image);
        EXPECT_EQ(rows(saved), c.file) << testing::PrintToString(c.scores);
    }
}

} // namespace
