// The one table from pads and touch buttons to the game's keys.
#include "shell/device_keys.h"
#include "shell/kd.h"

#include <deque>

namespace {

// The key each control of each source made when it went down; SDLK_UNKNOWN
// while it is up. A release answers with this key, not with the table's
// current one, so a press that changes the screen still lets go of its key.
SDLKey pressed_keys[DEVICE_SOURCES][DEVICE_CONTROLS];

// The last state each pad sent, as device_pad's bits.
unsigned pad_state[DEVICE_PADS];

// The directions each pad's stick held at its last reading, as device_pad's
// bits: a held one is let go at a smaller push than a free one takes.
unsigned stick_state[DEVICE_PADS];

// The game's clock at its last reading (device_clock), ms.
Uint32 clock_now = 0;

// When each held control repeats its key next, by the game's clock, ms.
Uint32 repeat_due[DEVICE_SOURCES][DEVICE_CONTROLS];

// Key events made and not yet taken by the input layer, oldest first.
std::deque<SDL_Event> waiting;

void queue_key(Uint8 type, SDLKey key) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = KMOD_NONE;
    waiting.push_back(e);
}

unsigned bit(DeviceControl control) {
    return 1u << control;
}

// Whether a stick pushed `push` towards a direction (negative: away from it)
// holds it, given whether it held it before.
bool stick_holds(int push, bool held) {
    return push >= (held ? DEVICE_STICK_RELEASE : DEVICE_STICK_PRESS);
}

// The directions of pad `source`'s stick, as device_pad's bits; remembered
// for its next reading.
unsigned stick_bits(int source, int x, int y) {
    unsigned was = source >= 0 && source < DEVICE_PADS ? stick_state[source] : 0;
    unsigned held = 0;
    held |= stick_holds(-x, was & bit(DEVICE_LEFT)) ? bit(DEVICE_LEFT) : 0;
    held |= stick_holds(x, was & bit(DEVICE_RIGHT)) ? bit(DEVICE_RIGHT) : 0;
    held |= stick_holds(-y, was & bit(DEVICE_UP)) ? bit(DEVICE_UP) : 0;
    held |= stick_holds(y, was & bit(DEVICE_DOWN)) ? bit(DEVICE_DOWN) : 0;
    if (source >= 0 && source < DEVICE_PADS) {
        stick_state[source] = held;
    }
    return held;
}

// Whether a held control repeats: the directions only, so that a held
// button never pauses, leaves or chooses twice.
bool repeats(int control) {
    return control == DEVICE_UP || control == DEVICE_DOWN || control == DEVICE_LEFT ||
           control == DEVICE_RIGHT;
}

// Which button number is which control, in a pad layout.
struct ButtonPlace {
    int button;
    DeviceControl control;
};

// Linux numbers the usual pads' buttons A, B, X, Y, shoulders, Back, Start.
const ButtonPlace DESKTOP_BUTTONS[] = {
    {0, DEVICE_SOUTH}, {1, DEVICE_EAST}, {2, DEVICE_WEST},
    {3, DEVICE_NORTH}, {6, DEVICE_BACK}, {7, DEVICE_START},
};

// The browser's standard layout puts triggers before Back and Start, and the
// d-pad on buttons of its own.
const ButtonPlace BROWSER_BUTTONS[] = {
    {0, DEVICE_SOUTH}, {1, DEVICE_EAST}, {2, DEVICE_WEST},  {3, DEVICE_NORTH}, {8, DEVICE_BACK},
    {9, DEVICE_START}, {12, DEVICE_UP},  {13, DEVICE_DOWN}, {14, DEVICE_LEFT}, {15, DEVICE_RIGHT},
};

template <size_t N> unsigned button_bits(const ButtonPlace (&layout)[N], unsigned buttons) {
    unsigned held = 0;
    for (const ButtonPlace &place : layout) {
        if (buttons & (1u << place.button)) {
            held |= bit(place.control);
        }
    }
    return held;
}

// On the game screen: the d-pad moves the piece, two face buttons turn its
// colours, Start pauses and Back leaves. Up does nothing there, as on the
// keyboard.
SDLKey game_key_of(DeviceControl control) {
    switch (control) {
    case DEVICE_LEFT:
        return SDLK_LEFT;
    case DEVICE_RIGHT:
        return SDLK_RIGHT;
    case DEVICE_DOWN:
        return SDLK_DOWN;
    case DEVICE_EAST:
    case DEVICE_TURN_UP:
        return SDLK_s;
    case DEVICE_SOUTH:
    case DEVICE_TURN_DOWN:
        return SDLK_a;
    case DEVICE_START:
    case DEVICE_PAUSE:
        return SDLK_p;
    case DEVICE_BACK:
        return SDLK_ESCAPE;
    case DEVICE_CHOOSE:
        return SDLK_RETURN;
    default:
        return SDLK_UNKNOWN;
    }
}

// Everywhere else: the d-pad chooses, South and Start choose, East and Back
// go back. The touch buttons' Turn up and Turn down are the arrows there, so
// a touch screen can go up and down the options.
SDLKey menu_key_of(DeviceControl control) {
    switch (control) {
    case DEVICE_UP:
    case DEVICE_TURN_UP:
        return SDLK_UP;
    case DEVICE_DOWN:
    case DEVICE_TURN_DOWN:
        return SDLK_DOWN;
    case DEVICE_LEFT:
        return SDLK_LEFT;
    case DEVICE_RIGHT:
        return SDLK_RIGHT;
    case DEVICE_SOUTH:
    case DEVICE_START:
    case DEVICE_CHOOSE:
        return SDLK_RETURN;
    case DEVICE_EAST:
    case DEVICE_BACK:
        return SDLK_ESCAPE;
    default:
        return SDLK_UNKNOWN;
    }
}

// On the high-score screen: its name entry types the low byte of any key
// but Return and Backspace (an arrow would type a control byte), so a pad
// or a touch button only stores the name, and letters come from a keyboard.
SDLKey scores_key_of(DeviceControl control) {
    switch (control) {
    case DEVICE_SOUTH:
    case DEVICE_START:
    case DEVICE_CHOOSE:
        return SDLK_RETURN;
    default:
        return SDLK_UNKNOWN;
    }
}

} // namespace

SDLKey device_key(int screen, DeviceControl control) {
    switch (screen) {
    case SCREEN_GAME:
        return game_key_of(control);
    case SCREEN_SCORES:
        return scores_key_of(control);
    default:
        return menu_key_of(control);
    }
}

void device_set(int source, DeviceControl control, bool down) {
    if (source < 0 || source >= DEVICE_SOURCES || control < 0 || control >= DEVICE_CONTROLS) {
        return;
    }
    SDLKey &key = pressed_keys[source][control];
    if (down && key == SDLK_UNKNOWN) {
        key = device_key(kdhwnd.screen, control);
        if (key != SDLK_UNKNOWN) {
            queue_key(SDL_KEYDOWN, key);
            repeat_due[source][control] = clock_now + DEVICE_REPEAT_DELAY;
        }
    } else if (!down && key != SDLK_UNKNOWN) {
        queue_key(SDL_KEYUP, key);
        key = SDLK_UNKNOWN;
    }
}

void device_pad(int source, unsigned state) {
    if (source < 0 || source >= DEVICE_PADS) {
        return;
    }
    unsigned changed = state ^ pad_state[source];
    pad_state[source] = state;
    for (int c = 0; c < DEVICE_CONTROLS; ++c) {
        if ((changed & (1u << c)) && !(state & (1u << c))) {
            device_set(source, static_cast<DeviceControl>(c), false);
        }
    }
    for (int c = 0; c < DEVICE_CONTROLS; ++c) {
        if ((changed & (1u << c)) && (state & (1u << c))) {
            device_set(source, static_cast<DeviceControl>(c), true);
        }
    }
}

unsigned device_desktop_pad(int source, Uint8 hat, int x, int y, unsigned buttons) {
    unsigned state = stick_bits(source, x, y) | button_bits(DESKTOP_BUTTONS, buttons);
    state |= (hat & SDL_HAT_UP) ? bit(DEVICE_UP) : 0;
    state |= (hat & SDL_HAT_DOWN) ? bit(DEVICE_DOWN) : 0;
    state |= (hat & SDL_HAT_LEFT) ? bit(DEVICE_LEFT) : 0;
    state |= (hat & SDL_HAT_RIGHT) ? bit(DEVICE_RIGHT) : 0;
    return state;
}

unsigned device_browser_pad(int source, unsigned buttons, int x, int y) {
    return stick_bits(source, x, y) | button_bits(BROWSER_BUTTONS, buttons);
}

void device_clock(Uint32 now) {
    clock_now = now;
    for (int source = 0; source < DEVICE_SOURCES; ++source) {
        for (int control = 0; control < DEVICE_CONTROLS; ++control) {
            SDLKey key = pressed_keys[source][control];
            Uint32 &due = repeat_due[source][control];
            if (key == SDLK_UNKNOWN || !repeats(control) || static_cast<Sint32>(now - due) < 0) {
                continue;
            }
            // At most one repeat a reading: a long frame does not make a burst.
            due = static_cast<Sint32>(now - (due + DEVICE_REPEAT_EVERY)) < 0
                      ? due + DEVICE_REPEAT_EVERY
                      : now + DEVICE_REPEAT_EVERY;
            // A direction held into a screen where it means another key, or
            // none (the name entry), stops repeating: its release still lets
            // go of the key it pressed.
            if (device_key(kdhwnd.screen, static_cast<DeviceControl>(control)) != key) {
                continue;
            }
            queue_key(SDL_KEYUP, key);
            queue_key(SDL_KEYDOWN, key);
        }
    }
}

int device_next(SDL_Event *event) {
    if (waiting.empty()) {
        return 0;
    }
    *event = waiting.front();
    waiting.pop_front();
    return 1;
}

void device_reset() {
    for (auto &source : pressed_keys) {
        for (SDLKey &key : source) {
            key = SDLK_UNKNOWN;
        }
    }
    for (unsigned &state : pad_state) {
        state = 0;
    }
    for (unsigned &state : stick_state) {
        state = 0;
    }
    waiting.clear();
}
