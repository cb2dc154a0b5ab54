// The name rule and the reading of the verifier's line, called directly:
// every name a stranger could send to pose as another player or as nobody.
#include "board/checks.h"

#include <gtest/gtest.h>

namespace {

// Runs two tables of cases, one through valid_name and one through read_verdict, and compares the
// optional each call returns. A name's row gives the exact text to be stored, so a name that is
// accepted but left decomposed fails too. The verdict rows share one opening and add only their
// own fields, so a failure points at those fields.
TEST(BoardChecks, NamesAreJudgedByUnicodesTablesAndStoredInNfc) {
    struct Case {
        const char *what;
        // In rows with \x escapes the letter after the escape matters: a hex escape swallows all
        // hex digits that follow, so z ends it where a letter from a to f would be absorbed.
        std::string name;
        std::optional<std::string> stored; // nullopt: refused
    } cases[] = {
        // Ordinary names pass, composed.
        {"ASCII with a blank inside", "Ann Lee", "Ann Lee"},
        {"an accent, composed", "Am\u00e9lie", "Am\u00e9lie"},
        {"an accent, decomposed", "Ame\u0301lie", "Am\u00e9lie"},
        {"Hangul syllables from their letters", "\u1112\u1161\u11ab", "\ud55c"},
        {"CJK", "\u738b\u5c0f\u660e", "\u738b\u5c0f\u660e"},
        {"Cyrillic and Greek", "\u0416\u0435\u043d\u044f \u03a9",
         "\u0416\u0435\u043d\u044f \u03a9"},
        {"an emoji that is a plain symbol", "Ann \U0001F600", "Ann \U0001F600"},
        {"24 characters", std::string(24, 'a'), std::string(24, 'a')},
        {"24 characters after composing 48",
         [] {
             // Each round adds an e and a combining acute accent, making 48 code points in 72
             // bytes. They compose to 24, so this passes only if the limit is applied after
             // composing and counts characters, not bytes.
             std::string s;
             for (int i = 0; i < 24; ++i) {
                 s += "e\u0301";
             }
             return s;
         }(),
         [] {
             // The expected form has 24 code points of two bytes each, 48 bytes in all.
             std::string s;
             for (int i = 0; i < 24; ++i) {
                 s += "\u00e9";
             }
             return s;
         }()},
        // Blanks that are not U+0020, alone or around a name.
        {"a no-break space alone", "\u00a0", std::nullopt},
        {"an ideographic space alone", "\u3000", std::nullopt},
        {"a Hangul filler alone", "\u3164", std::nullopt},
        {"a halfwidth Hangul filler", "Ann\uffa0", std::nullopt},
        {"Hangul choseong and jungseong fillers", "\u115f\u1160", std::nullopt},
        {"a Braille blank", "\u2800", std::nullopt},
        {"an em space inside", "Ann\u2003Lee", std::nullopt},
        {"a blank at the start", " Ann", std::nullopt},
        {"a blank at the end", "Ann ", std::nullopt},
        {"only a blank", " ", std::nullopt},
        // Invisible characters that make a name look like another's.
        {"a tag letter", "Ann\U000E0041", std::nullopt},
        {"an Arabic letter mark", "\u061cAnn", std::nullopt},
        {"a combining grapheme joiner", "An\u034fn", std::nullopt},
        {"a variation selector", "Ann\ufe0f", std::nullopt},
        {"a Mongolian vowel separator", "An\u180en", std::nullopt},
        {"a zero-width joiner", "An\u200dn", std::nullopt},
        {"a soft hyphen", "An\u00adn", std::nullopt},
        {"a right-to-left override", "a\u202eb", std::nullopt},
        {"a byte order mark", "\ufeffAnn", std::nullopt},
        // Controls, separators, private use and what is not assigned.
        {"a control", "a\x01z", std::nullopt},
        {"a C1 control", "a\u0085z", std::nullopt},
        {"a line separator", "a\u2028z", std::nullopt},
        {"a paragraph separator", "a\u2029z", std::nullopt},
        {"private use", "a\ue000z", std::nullopt},
        {"supplementary private use", "a\U000F0000z", std::nullopt},
        {"an unassigned code point", "a\U0003FFFDz", std::nullopt},
        {"a noncharacter", "a\uffffz", std::nullopt},
        // Length and form.
        {"empty", "", std::nullopt},
        {"25 characters", std::string(25, 'a'), std::nullopt},
        {"a long text", std::string(100000, 'a'), std::nullopt},
        {"invalid UTF-8", "a\xffz", std::nullopt},
        {"a surrogate in UTF-8", "a\xed\xa0\x80z", std::nullopt},
        {"an overlong slash", "a\xc0\xafz", std::nullopt},
        {"a cut character", "a\xe3\x81", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Two optionals are equal when both are empty or both hold the same bytes, so one
        // comparison covers refusal and stored form.
        EXPECT_EQ(valid_name(c.name), c.stored);
    }
}

TEST(BoardChecks, VerdictsCarryTheSpeedSettingAndPausedMoves) {
    // The text stops inside the first game's object, so each extra begins with a comma, and the
    // loop closes the object, the list and the whole. An empty extra still gives complete JSON.
    const std::string head = R"({"verdict": "ok", "frames": 5, "games": [{"ended": "full", )"
                             R"("score": 40, "tabs": 3)";
    struct Case {
        const char *what;
        std::string extra; // after the game's tabs
        // When this is false the whole line must be refused, and the loop does not look at the two
        // values after it.
        bool read;
        // The rows accept 5 and 15 and refuse 4 and 16. A missing setting reads as 10, while 7.5
        // and the text "10" are refused, not converted.
        int64_t tabs_per_step;
        // Missing means false, but a 1 or a null in its place refuses the verdict instead of
        // counting as missing.
        bool moved_while_paused;
    } cases[] = {
        {"a verifier that says neither", "", true, 10, false},
        {"a slower setting", R"(, "tabs_per_step": 5)", true, 5, false},
        {"the fastest setting, paused moves",
         R"(, "tabs_per_step": 15, "moved_while_paused": true)", true, 15, true},
        {"no paused moves", R"(, "moved_while_paused": false)", true, 10, false},
        {"a setting below the range", R"(, "tabs_per_step": 4)", false, 0, false},
        {"a setting above the range", R"(, "tabs_per_step": 16)", false, 0, false},
        {"a negative setting", R"(, "tabs_per_step": -10)", false, 0, false},
        {"a fractional setting", R"(, "tabs_per_step": 7.5)", false, 0, false},
        {"a setting as text", R"(, "tabs_per_step": "10")", false, 0, false},
        {"paused moves as a number", R"(, "moved_while_paused": 1)", false, 0, false},
        {"paused moves as null", R"(, "moved_while_paused": null)", false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Verdict> verdict = read_verdict(head + c.extra + "}]}\n");
        // ASSERT leaves the test at a mismatch, so the lines below never reach into an empty
        // optional; rows after the failing one are then not run.
        ASSERT_EQ(verdict.has_value(), c.read);
        if (c.read) {
            // Checked before games[0] is read, since indexing an empty vector is undefined.
            ASSERT_EQ(verdict->games.size(), 1u);
            EXPECT_EQ(verdict->games[0].tabs_per_step, c.tabs_per_step);
            EXPECT_EQ(verdict->games[0].moved_while_paused, c.moved_while_paused);
            // The score comes from the shared opening, so this shows that the added fields leave
            // the earlier ones intact.
            EXPECT_EQ(verdict->games[0].score, 40);
        }
    }
}

} // namespace
