// Whole games for the board's tests: made by the recorder for a given seed,
// and judged by the real game's verifier directly, to compare with the board.
#ifndef ZELVO_TESTS_BOARD_GAMES_H
#define ZELVO_TESTS_BOARD_GAMES_H

#include <cstdint>
#include <string>
#include <vector>

// The recording of one game on `seed`, played by the recorder's `plan`
// ("full", "escape", "two", "moves"), as text, which a test may edit; empty
// when the recorder failed.
std::string record_game(uint32_t seed, const char *plan);

// The same recording in the compact form, as --record writes it; `extra`
// gives the recorder more options (a long game's --minutes and --rest).
std::string record_compact_game(uint32_t seed, const char *plan,
                                const std::vector<std::string> &extra = {});

struct VerifierAnswer {
    std::string verdict;
    int64_t games = 0;
    std::string ended; // of the first game
    int64_t score = -1;
    int64_t tabs = -1;
};

// `Zelvo --verify` on `recording`, as the game itself judges it.
VerifierAnswer verify_directly(const std::string &recording);

#endif
