// The numbers of a recording's text, read one way by everyone who reads it:
// the game when it replays or verifies, and the score board when it checks a
// recording before a verifier sees it. Neither may take a line the other
// refuses. No SDL and nothing of the game, so the board can link it.
#ifndef ZELVO_FORMAT_RECORDING_NUMBERS_H
#define ZELVO_FORMAT_RECORDING_NUMBERS_H

#include <cstdint>
#include <string_view>

// Reads `text` as a recording writes a number: decimal digits only, no sign,
// no blank, no leading zero (but "0" itself), at most `max`. False for
// anything else, and then `value` is left as it was.
bool read_recording_number(std::string_view text, uint64_t max, uint64_t &value);

#endif
