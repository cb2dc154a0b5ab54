// Zelvo: read the command line, then run the game.
#include "app/run.h"
#include "app/session.h"

// Any C library header says whether this is glibc.
#include <cstdlib>

#ifdef __GLIBC__
// The table is read while the globals are built, before main runs, and a
// replay must take it from its recording instead of scores.dat. glibc hands
// (argc, argv, envp) to the functions of .init_array, so the options are read
// here, at a priority that runs before every global of the game is built.
__attribute__((constructor(101))) static void read_options_early(int argc, char **argv, char **) {
    read_options(argc, argv);
}
#endif

int main(int argc, char **argv) {
    // Where the options could not be read early, they are read here.
    read_options(argc, argv);
    return run_game();
}
