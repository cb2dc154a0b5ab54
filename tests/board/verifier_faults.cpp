// A test build of the game whose verifier crashes, spins or hangs for a few seeds, so
// the board's tests can send it recordings that do; the game itself carries no
// such code. Linked with -Wl,--wrap=srand: the game seeds its random numbers
// from the recording's seed line before anything else.
#include "tests/board/fault_seeds.h"

#include <signal.h>
#include <unistd.h>

extern "C" void __real_srand(unsigned seed);

extern "C" void __wrap_srand(unsigned seed) {
    if (seed == CRASHING_SEED) {
        raise(SIGSEGV);
    }
    if (seed <= SPINNING_SEED && SPINNING_SEED - seed < SPINNING_SEEDS) {
        for (volatile unsigned long i = 0;; ++i) {
        }
    }
    if (seed == HANGING_SEED) {
        // The board's wall clock ends it long before; a minute at most, so
        // that one left behind by a board killed meanwhile ends by itself.
        for (int second = 0; second < 60; ++second) {
            sleep(1);
        }
        _exit(0);
    }
    __real_srand(seed);
}
