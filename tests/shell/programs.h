// What the shell's whole-process tests run: the game and the recorder as
// built here, and the corpus game they replay.
#ifndef ZELVO_TESTS_SHELL_PROGRAMS_H
#define ZELVO_TESTS_SHELL_PROGRAMS_H

#include <string>

inline const std::string zelvo = ZELVO_BINARY;
inline const std::string recorder = ZELVO_RECORDER;
inline const std::string corpus = ZELVO_SOURCE_DIR "/tests/replays/skip-triple-pause-quit.rep";

#endif
