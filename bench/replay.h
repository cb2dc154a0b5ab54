// Bare SDL drawing for comparison: the fills, blits and flips a stretch of the
// game's code makes, recorded once and then played back straight through SDL.
// Played back they draw the same pixels with none of the game's own work, the
// floor SDL sets for that frame.
#ifndef ZELVO_BENCH_REPLAY_H
#define ZELVO_BENCH_REPLAY_H

#include <SDL/SDL.h>

#include <vector>

// One recorded SDL call with its arguments as they were passed.
struct SdlCall {
    enum Kind { FILL, BLIT, FLIP } kind;
    SDL_Surface *src; // blit source
    bool whole_src;   // the blit passed no source rectangle
    SDL_Rect srcrect; // pixels
    SDL_Surface *dst; // fill, blit or flip target
    bool whole_dst;   // no target rectangle: the whole surface
    SDL_Rect dstrect; // pixels, before SDL clipped it
    Uint32 color;     // fill value
};

class Recording {
public:
    // Records the calls made from here until stop().
    void start();
    void stop();

    // Makes the recorded calls again, in order.
    void play() const;

    std::vector<SdlCall> calls;
};

// The display's pixels, for telling whether two ways of drawing agree.
std::vector<Uint8> display_pixels();

#endif
