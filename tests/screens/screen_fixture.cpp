// The shared fixture of the screen tests and the input helpers.
#include "tests/screens/screen_fixture.h"
#include "shell/assets.h"
#include "screens/intro.h"
#include "screens/screens.h"
#include "tests/support/seams.h"

namespace {

// The intro's clock as if its first frame came at a known tick, so the hold
// phase is the same whichever test runs first.
void start_intro_clock() {
    intro.clock_started = true;
    intro.tick_count = INTRO_START_TICKS;
}

} // namespace

void ScreenTest::SetUp() {
    seams::reset();
    start_intro_clock();
    // Intro frames stay in the hold unless a test moves the clock.
    seams::fake_ticks = true;
    seams::ticks = INTRO_START_TICKS;

    kdhwnd.render = render;
    kdhwnd.keydown = keydown;
    kdhwnd.keyup = keyup;
    kdhwnd.mousemove = mousemove;
    kdhwnd.mousedown = mousedown;
    kdhwnd.onevent = onevent;
    kdhwnd.active = 1;
    paint.hwnd = &kdhwnd;
    use_probe_font();

    drain_events();
    SDL_FillRect(kdhwnd.surface, nullptr, 0);
}

// The game's own release frees every picture and the probe font, unless a
// test has already emptied font.sfont itself; the snapshot then puts the
// rest of the world back.
void ScreenTest::TearDown() {
    drain_events();
    unload();
    seams::reset();
}

SDL_Surface *solid(int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, r, g, b));
    return s;
}

void push_key(int sym) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = static_cast<SDLKey>(sym);
    SDL_PushEvent(&event);
}

void push_click(int button, int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.type = SDL_MOUSEBUTTONDOWN;
    event.button.state = SDL_PRESSED;
    event.button.button = static_cast<Uint8>(button);
    event.button.x = static_cast<Uint16>(x);
    event.button.y = static_cast<Uint16>(y);
    SDL_PushEvent(&event);
}

void push_motion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.type = SDL_MOUSEMOTION;
    event.motion.x = static_cast<Uint16>(x);
    event.motion.y = static_cast<Uint16>(y);
    SDL_PushEvent(&event);
}

void drain_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
}
