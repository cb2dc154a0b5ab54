// Link-time seams: the test binaries are linked with --wrap for these symbols.
#include "tests/support/seams.h"

namespace seams {
// Stands between the program and a few SDL and clock calls, counting them and optionally faking or
// failing them. Under --wrap a call to SDL_Flip lands in __wrap_SDL_Flip, which updates these
// shared globals and may pass the call on through __real_SDL_Flip. The globals outlive a single
// test, so reset() has to run between tests to keep counts and switches from leaking.
std::vector<Uint32> delays;
int updates = 0;
int flips = 0;
bool hold_flips = false;
void (*after_flip)() = nullptr;
bool fake_ticks = false;
Uint32 ticks = 0;
bool fake_time = false;
time_t now = 0;
int locks = 0;
int unlocks = 0;
bool fail_lock = false;
bool fail_fullscreen = false;

// A new seam variable needs a line here too, or its value carries over into the next test.
void reset() {
    locks = 0;
    unlocks = 0;
    fail_lock = false;
    fail_fullscreen = false;
    delays.clear();
    updates = 0;
    flips = 0;
    hold_flips = false;
    after_flip = nullptr;
    fake_ticks = false;
    ticks = 0;
    fake_time = false;
    now = 0;
}
} // namespace seams

extern "C" {
// The linker binds these names to the genuine functions; calling SDL_Flip by its plain name here
// would re-enter the wrapper.
Uint32 __real_SDL_GetTicks(void);
time_t __real_time(time_t *t);
void __real_SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h);
int __real_SDL_Flip(SDL_Surface *screen);
int __real_SDL_LockSurface(SDL_Surface *surface);
void __real_SDL_UnlockSurface(SDL_Surface *surface);
SDL_Surface *__real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);

// A wait lets the fake clock move on by its length, as the real one would.
void __wrap_SDL_Delay(Uint32 ms) {
    seams::delays.push_back(ms);
    if (seams::fake_ticks) {
        // With ticks at 100, a 40 ms delay makes the next SDL_GetTicks return 140.
        seams::ticks += ms;
    }
}

Uint32 __wrap_SDL_GetTicks(void) {
    return seams::fake_ticks ? seams::ticks : __real_SDL_GetTicks();
}

time_t __wrap_time(time_t *t) {
    if (!seams::fake_time) {
        return __real_time(t);
    }
    if (t != nullptr) {
        *t = seams::now;
    }
    return seams::now;
}

void __wrap_SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
    ++seams::updates;
    __real_SDL_UpdateRect(screen, x, y, w, h);
}

int __wrap_SDL_Flip(SDL_Surface *screen) {
    ++seams::flips;
    int result = seams::hold_flips ? 0 : __real_SDL_Flip(screen);
    // Runs after the count and any real flip, so on the first flip the hook already sees flips at
    // 1.
    if (seams::after_flip != nullptr) {
        seams::after_flip();
    }
    return result;
}

int __wrap_SDL_LockSurface(SDL_Surface *surface) {
    // Failed locks count as well.
    ++seams::locks;
    return seams::fail_lock ? -1 : __real_SDL_LockSurface(surface);
}

void __wrap_SDL_UnlockSurface(SDL_Surface *surface) {
    ++seams::unlocks;
    __real_SDL_UnlockSurface(surface);
}

SDL_Surface *__wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    if (seams::fail_fullscreen && (flags & SDL_FULLSCREEN) != 0) {
        SDL_SetError("no full screen in this test");
        return nullptr;
    }
    return __real_SDL_SetVideoMode(width, height, bpp, flags);
}
}
