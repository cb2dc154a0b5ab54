// `zelvo-board submit`: sends a recording from the desktop to a board.
#ifndef ZELVO_BOARD_SUBMIT_H
#define ZELVO_BOARD_SUBMIT_H

#include <string>

// Sends FILE's text with NAME to the board at URL (http://HOST[:PORT][/]);
// prints the board's answer. Returns 0 when the board took the game, 1 when
// it refused it or could not be reached, 2 on a bad argument or file.
int submit_recording(const std::string &url, const std::string &file, const std::string &name);

#endif
