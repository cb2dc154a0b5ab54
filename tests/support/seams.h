// Link-time seams around SDL's clock, waits and screen updates.
#ifndef ZELVO_TESTS_SEAMS_H
#define ZELVO_TESTS_SEAMS_H

#include <SDL/SDL.h>

#include <ctime>
#include <vector>

namespace seams {

extern std::vector<Uint32> delays; // every SDL_Delay argument, in order; nothing sleeps,
                                   // but a fake clock moves on by each wait
extern int updates;                // SDL_UpdateRect calls (passed on to SDL)
extern int flips;                  // SDL_Flip calls (passed on to SDL unless hold_flips)
extern bool hold_flips;            // SDL_Flip is counted but not passed on when set: for a
                                   // display whose flags SDL itself did not make
extern void (*after_flip)();       // called after each SDL_Flip when set
extern bool fake_ticks;            // SDL_GetTicks returns `ticks` when set
extern Uint32 ticks;               // ms
extern bool fake_time;             // time() returns `now` when set
extern time_t now;                 // s
extern int locks;                  // SDL_LockSurface calls
extern int unlocks;                // SDL_UnlockSurface calls
extern bool fail_lock;             // SDL_LockSurface fails (returns -1) when set
extern bool fail_fullscreen;       // SDL_SetVideoMode fails for full screen modes when set

// Forgets recorded calls and returns to the real clocks.
void reset();

} // namespace seams

#endif
