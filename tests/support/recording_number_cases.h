// How a recording's numbers are spelt, as cases that the game's replay
// reader and the score board's outer check must both answer the same way: a
// line one of them takes and the other refuses would let a recording pass
// the board's check and play as another game, or the other way round.
#ifndef ZELVO_TESTS_RECORDING_NUMBER_CASES_H
#define ZELVO_TESTS_RECORDING_NUMBER_CASES_H

#include <cstdint>

struct RecordingNumberCase {
    const char *text; // a 32-bit field of a recording: a seed or a clock reading
    bool taken;       // read as a number
    uint32_t value;   // its value when taken
};

const RecordingNumberCase RECORDING_NUMBER_CASES[] = {
    {"0", true, 0},
    {"64", true, 64},
    {"2000000064", true, 2000000064u},
    {"4294967295", true, 4294967295u},
    {"4294967296", false, 0},
    {"99999999999999999999999", false, 0},
    {"0100", false, 0},
    {"00", false, 0},
    {"+1", false, 0},
    {"-1", false, 0},
    {"1e3", false, 0},
    {"0x10", false, 0},
    {"", false, 0},
    {"1\t", false, 0},
    {"12a", false, 0},
};

#endif
