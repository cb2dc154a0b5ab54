// The game's run from start-up to exit, once the command line has been read.
#ifndef ZELVO_APP_RUN_H
#define ZELVO_APP_RUN_H

// Starts SDL, opens the window, loads the artwork, runs the frame loop and
// ends a recording or a replay. Returns the exit status.
int run_game();

#endif
