// The intro screen.
#include "screens/intro.h"

// Placeholder until this part of the game is written.
Intro intro KD_BUILD_ORDER(KD_ORDER_INTRO);

void Intro::update() {}
