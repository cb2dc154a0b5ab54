// SDL 1.2's start, clock and event queue for the browser. The page turns
// its keys and pointer into SDL 1.2's numbers; here they become SDL_Events.
#include "web/sdl_web.h"
#include "game/game.h"
#include "scores/scores.h"
#include "shell/device_keys.h"

#include <emscripten.h>

#include <deque>

namespace {

// Key events the layer itself made, waiting before the page's.
std::deque<SDL_Event> pushed;

// When SDL_Init ran, ms on the page's clock.
double started = 0;

// Whether SDL_Delay has handed control to the browser since the last frame
// was shown. Set by SDL_Delay, cleared by web_frame_shown.
bool waited = false;

// Whether key presses carry the character typed: off until the game asks, as
// in SDL 1.2, so that unless it does the field is 0 as on the desktop.
bool unicode_wanted = false;

// Each pad's directions at its last state, as device_pad's bits, for the
// name entry's letter picker.
unsigned picker_seen[DEVICE_PADS];

// A key pressed and let go at once, as the keyboard gives it, after the keys
// already waiting.
void push_key(SDLKey key) {
    SDL_Event press{};
    press.type = SDL_KEYDOWN;
    press.key.state = SDL_PRESSED;
    press.key.keysym.sym = key;
    pushed.push_back(press);
    SDL_Event release = press;
    release.type = SDL_KEYUP;
    release.key.state = SDL_RELEASED;
    pushed.push_back(release);
}

// On the name entry a pad picks letters, since the device table gives its
// d-pad no key there: Right adds an "a", Up and Down turn the last letter
// through the alphabet (and do nothing before the first), Left takes it back. Each step is the
// keyboard's own keys (a letter, Backspace), so the name holds only letters the player chose and a
// recording replays them; South stores the name through the device table as Return.
void pick_letters(int source, unsigned held) {
    if (source < 0 || source >= DEVICE_PADS) {
        return;
    }
    unsigned pressed = held & ~picker_seen[source];
    picker_seen[source] = held;
    HighScores &table = pstart.scores;
    if (kdhwnd.screen != SCREEN_SCORES || !table.entering) {
        return;
    }
    auto now = [&](DeviceControl control) { return (pressed & (1u << control)) != 0; };
    char last = table.namelen > 0 ? table.name[table.namelen - 1] : '\0';
    bool letter = last >= 'a' && last <= 'z';
    if (now(DEVICE_RIGHT)) {
        push_key(SDLK_a);
    } else if ((now(DEVICE_UP) || now(DEVICE_DOWN)) && letter) {
        int step = now(DEVICE_UP) ? 1 : 25;
        push_key(SDLK_BACKSPACE);
        push_key(static_cast<SDLKey>(SDLK_a + (last - 'a' + step) % 26));
    } else if (now(DEVICE_LEFT)) {
        push_key(SDLK_BACKSPACE);
    }
}

} // namespace

// Starts the clock and the page's input; there is nothing else to start.
int SDL_Init(Uint32) {
    started = emscripten_get_now();
    zelvo_start_input();
    zelvo_start_devices();
    return 0;
}

// The page's pads come through the browser's Gamepad API (web_read_pads),
// not through SDL's joysticks: the subsystem starts and finds none.
int SDL_InitSubSystem(Uint32) {
    return 0;
}

int SDL_NumJoysticks(void) {
    return 0;
}

SDL_Joystick *SDL_JoystickOpen(int) {
    SDL_SetError("No joysticks in the page");
    return nullptr;
}

int SDL_JoystickEventState(int state) {
    return state == SDL_QUERY ? SDL_ENABLE : state;
}

// The page outlives the game; the canvas keeps its last frame.
void SDL_Quit(void) {}

// ms since SDL_Init, on the page's monotonic clock.
Uint32 SDL_GetTicks(void) {
    return static_cast<Uint32>(emscripten_get_now() - started);
}

// The wait hands control back to the browser, which paints and takes input meanwhile.
void SDL_Delay(Uint32 ms) {
    waited = true;
    emscripten_sleep(ms);
}

// A frame that took its whole 16 ms skips its wait; the browser still gets
// its turn, or it could neither paint nor take a key while frames run late.
// The pads are read here, once a frame.
void web_frame_shown() {
    zelvo_read_pads();
    if (!waited) {
        emscripten_sleep(0);
    }
    waited = false;
}

// 1 turns the typed characters on, 0 off, -1 only asks; returns the state before.
int SDL_EnableUNICODE(int enable) {
    int before = unicode_wanted ? 1 : 0;
    if (enable >= 0) {
        unicode_wanted = enable != 0;
    }
    return before;
}

// Hands one of the page's device entries to the device table.
static void take_device_entry(int type, const int (&fields)[4]) {
    switch (type) {
    case WEB_TOUCH:
        device_set(DEVICE_TOUCH, static_cast<DeviceControl>(fields[0]), fields[1] != 0);
        break;
    case WEB_PAD: {
        unsigned held =
            device_browser_pad(fields[0], static_cast<unsigned>(fields[1]), fields[2], fields[3]);
        pick_letters(fields[0], held);
        device_pad(fields[0], held);
        break;
    }
    case WEB_HIDDEN:
        // A player who leaves the page comes back to the game where they left
        // it: a running game gets P, pressed and let go, as the keyboard would
        // give it, so a recording of the game replays the pause.
        if (kdhwnd.screen == SCREEN_GAME && !game.paused) {
            push_key(SDLK_p);
        }
        break;
    default:
        break;
    }
}

// The oldest waiting event in SDL 1.2's layout. Keys the layer and the
// device table made come first. With a null event, only whether the page has
// queued anything: a device's entry may turn out to make no key at all.
static int next_event(SDL_Event *event) {
    if (event == nullptr) {
        return !pushed.empty() || zelvo_next_event(nullptr) != 0 ? 1 : 0;
    }
    int fields[4] = {0, 0, 0, 0};
    int type = 0;
    for (;;) {
        if (!pushed.empty()) {
            *event = pushed.front();
            pushed.pop_front();
            return 1;
        }
        if (device_next(event)) {
            return 1;
        }
        type = zelvo_next_event(fields);
        if (type == 0) {
            return 0;
        }
        if (type < WEB_TOUCH) {
            break;
        }
        take_device_entry(type, fields);
    }
    *event = SDL_Event{};
    event->type = static_cast<Uint8>(type);
    switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        event->key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event->key.keysym.sym = static_cast<SDLKey>(fields[0]);
        event->key.keysym.mod = static_cast<SDLMod>(fields[1]);
        if (unicode_wanted) {
            event->key.keysym.unicode = static_cast<Uint16>(fields[2]);
        }
        break;
    case SDL_MOUSEMOTION:
        event->motion.x = static_cast<Uint16>(fields[0]);
        event->motion.y = static_cast<Uint16>(fields[1]);
        event->motion.xrel = static_cast<Sint16>(fields[2]);
        event->motion.yrel = static_cast<Sint16>(fields[3]);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        event->button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event->button.x = static_cast<Uint16>(fields[0]);
        event->button.y = static_cast<Uint16>(fields[1]);
        event->button.button = static_cast<Uint8>(fields[2]);
        break;
    default:
        break;
    }
    return 1;
}

// Escape during a game, from the keyboard, a touch button or a pad, leaves
// it: on a page whose game a board would take, the page asks first, the
// game standing still meanwhile. A press the player takes back never
// reaches the game, nor its recording.
static bool held_back(const SDL_Event &event) {
    return event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE &&
           kdhwnd.screen == SCREEN_GAME && zelvo_ask_leave() == 0;
}

int SDL_PollEvent(SDL_Event *event) {
    for (;;) {
        int got = next_event(event);
        if (got == 0 || event == nullptr || !held_back(*event)) {
            return got;
        }
    }
}
