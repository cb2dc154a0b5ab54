// The board's own look at a recording before a verifier plays it: its numbers
// are read as the game reads them.
#include "board/checks.h"
#include "tests/support/recording_number_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BoardRecordingFacts, NumbersAreReadAsTheGameReadsThem) {
    const std::string head = "zelvo replay 1\nseed ";
    const std::string table = "\ntable 00\n";
    for (const RecordingNumberCase &c : RECORDING_NUMBER_CASES) {
        std::string why;
        std::optional<RecordingFacts> facts =
            read_recording_facts(head + c.text + table + "t 1 5\n", why);
        EXPECT_EQ(facts.has_value(), c.taken) << "seed \"" << c.text << "\": " << why;
        if (c.taken && facts) {
            EXPECT_EQ(facts->seed, c.value) << "seed \"" << c.text << "\"";
        }
        facts = read_recording_facts(head + "1" + table + "t 1 " + c.text + "\n", why);
        EXPECT_EQ(facts.has_value(), c.taken) << "t 1 \"" << c.text << "\": " << why;
        if (c.taken && facts) {
            EXPECT_EQ(facts->first_tick, c.value) << "t 1 \"" << c.text << "\"";
        }
    }
}

} // namespace
