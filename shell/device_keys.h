// Pads and touch buttons turned into the game's own key presses.
//
// Every device other than the keyboard and the mouse goes through this one
// table: a pad's d-pad, stick and buttons, and the page's touch buttons,
// become SDL key presses and releases with the keyboard's own key numbers
// before the input layer sees them. The rules never learn where a press came
// from, and a recording holds only key events, so every replay stays exact.
// The key a control makes depends on the screen on show when it goes down
// (kdhwnd.screen); its release always lets go of that same key.
#ifndef ZELVO_SHELL_DEVICE_KEYS_H
#define ZELVO_SHELL_DEVICE_KEYS_H

#include <SDL/SDL.h>

// What a player can press. The first ten are a pad's (the d-pad and the left
// stick give the four directions, the face buttons are named by where they
// sit); the touch buttons use the directions and Back too, and have the last
// four to themselves.
enum DeviceControl {
    DEVICE_UP,
    DEVICE_DOWN,
    DEVICE_LEFT,
    DEVICE_RIGHT,
    DEVICE_SOUTH,
    DEVICE_EAST,
    DEVICE_WEST,
    DEVICE_NORTH,
    DEVICE_START,
    DEVICE_BACK,
    DEVICE_TURN_UP,   // touch only
    DEVICE_TURN_DOWN, // touch only
    DEVICE_PAUSE,     // touch only
    DEVICE_CHOOSE,    // touch only
    DEVICE_CONTROLS,
};

// Where presses come from: each of the first DEVICE_PADS pads, and the touch
// buttons. Each source holds its own controls, so two pads never release
// each other's keys.
constexpr int DEVICE_PADS = 8;
constexpr int DEVICE_TOUCH = DEVICE_PADS;
constexpr int DEVICE_SOURCES = DEVICE_PADS + 1;

// A stick's direction goes down when the stick is pushed past half its travel
// and up only when it comes back below a third (SDL's axes run
// -32768..32767): a stick resting near either mark, whose readings chatter,
// makes one press, not a stream of them.
constexpr int DEVICE_STICK_PRESS = 16384;
constexpr int DEVICE_STICK_RELEASE = 10923;

// A held direction (d-pad, stick or touch button) repeats its key as a held
// key does on most devices: a first wait, then a steady rate, each repeat a
// release and a new press. The keyboard's own keys never repeat in the game.
constexpr Uint32 DEVICE_REPEAT_DELAY = 250; // ms from the press to the first repeat
constexpr Uint32 DEVICE_REPEAT_EVERY = 50;  // ms between repeats

// The key `control` makes on `screen`, or SDLK_UNKNOWN for none. On the
// high-score screen, whose name entry types the low byte of any key, only
// Return is given (South, Start, Choose): a pad never types a byte that the
// player did not choose.
SDLKey device_key(int screen, DeviceControl control);

// A control of `source` went down or up. A press queues the key the table
// gives for the screen on show; a release queues the release of the key its
// press made. A press of a held control, or a release of a free one, is none.
void device_set(int source, DeviceControl control, bool down);

// A pad's whole state, one bit per control (1u << DEVICE_UP ... DEVICE_BACK):
// the controls that changed since its last state are released, then pressed.
void device_pad(int source, unsigned held);

// Pad `source`'s state from SDL 1.2's joystick numbers on the desktop: the
// first hat, the left stick's axes and the buttons, bit n for button n, in
// the layout Linux gives the usual pads (South, East, West, North,
// shoulders, Back, Start). The stick's directions are judged against what
// this pad's stick held before (DEVICE_STICK_PRESS, DEVICE_STICK_RELEASE).
unsigned device_desktop_pad(int source, Uint8 hat, int x, int y, unsigned buttons);

// Pad `source`'s state from the browser's standard gamepad layout: buttons
// bit n for button n (South, East, West, North, shoulders, triggers, Back,
// Start, sticks, d-pad up, down, left, right), the left stick's axes scaled
// to -32768..32767, judged as the desktop's.
unsigned device_browser_pad(int source, unsigned buttons, int x, int y);

// The game's clock as it read it last (input_ticks), ms. Held directions
// repeat by this clock, so the repeats fall on the frames a recording notes.
void device_clock(Uint32 now);

// Takes the oldest key event the table has queued; 0 when none waits.
int device_next(SDL_Event *event);

// Forgets every held control and empties the queue, queueing nothing: a
// test starts from no device pressed.
void device_reset();

#endif
