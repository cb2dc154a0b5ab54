// The start screen object and its lifetime: the table is read at start and written at exit.
#include "scores/scores.h"

#include <cstdio>

// The start screen. Menu fields written by the menu and options keys and by
// load; pictures loaded and released by load and unload; the table read here
// at start, changed by the high-score screen and written here at exit.
StartScreen pstart KD_BUILD_ORDER(KD_ORDER_PSTART);

StartScreen::StartScreen() {
    scores.readfile();
    scores.entering = false;
    scores.namelen = 0;
    scores.name[0] = '\0';
}

StartScreen::~StartScreen() {
    cursor.release();
    menubg.release();
    // What the run printed goes out before the disk work, so that nothing
    // that happens during the save can lose it.
    fflush(stdout);
    scores.writefile();
}
