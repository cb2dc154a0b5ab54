// The start screen object and its lifetime: the table is read at start and written at exit.
#include "scores/scores.h"

// Placeholder until this part of the game is written.
StartScreen pstart KD_BUILD_ORDER(KD_ORDER_PSTART);

StartScreen::StartScreen() {}
StartScreen::~StartScreen() {}
