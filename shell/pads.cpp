// The desktop's pads: SDL 1.2's joysticks, read through the device table.
#include "shell/pads.h"
#include "shell/device_keys.h"

namespace {

// What each pad's events have said so far; the table wants whole states.
struct PadReading {
    Uint8 hat = SDL_HAT_CENTERED; // the first hat
    int x = 0, y = 0;             // the first two axes, the left stick
    unsigned buttons = 0;         // bit n: button n is down
};

PadReading pads[DEVICE_PADS];

void send(int which) {
    const PadReading &pad = pads[which];
    device_pad(which, device_desktop_pad(which, pad.hat, pad.x, pad.y, pad.buttons));
}

} // namespace

void pads_open() {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0) {
        return;
    }
    // SDL keeps the opened pads and closes them at SDL_Quit.
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count && i < DEVICE_PADS; ++i) {
        SDL_JoystickOpen(i);
    }
    // Pad events are on from the start. Turning them on again is no help:
    // classic SDL 1.2 then drops a close request already waiting in the
    // queue, so a SIGTERM that came during start-up would be lost.
}

int pads_event(const SDL_Event &event) {
    switch (event.type) {
    case SDL_JOYAXISMOTION:
        if (event.jaxis.which < DEVICE_PADS && event.jaxis.axis < 2) {
            PadReading &pad = pads[event.jaxis.which];
            (event.jaxis.axis == 0 ? pad.x : pad.y) = event.jaxis.value;
            send(event.jaxis.which);
        }
        return 1;
    case SDL_JOYHATMOTION:
        if (event.jhat.which < DEVICE_PADS && event.jhat.hat == 0) {
            pads[event.jhat.which].hat = event.jhat.value;
            send(event.jhat.which);
        }
        return 1;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (event.jbutton.which < DEVICE_PADS && event.jbutton.button < 32) {
            unsigned mask = 1u << event.jbutton.button;
            unsigned &buttons = pads[event.jbutton.which].buttons;
            buttons = event.type == SDL_JOYBUTTONDOWN ? buttons | mask : buttons & ~mask;
            send(event.jbutton.which);
        }
        return 1;
    case SDL_JOYBALLMOTION:
        return 1; // no ball moves anything in the game
    default:
        return 0;
    }
}
