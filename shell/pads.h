// The desktop's pads: SDL 1.2's joysticks, read through the device table.
#ifndef ZELVO_SHELL_PADS_H
#define ZELVO_SHELL_PADS_H

#include <SDL/SDL.h>

// Starts SDL's joystick subsystem, after the video, and opens every pad
// present. SDL 1.2 looks for pads only here: one plugged in later needs a
// new start. A machine without pads, or a joystick subsystem that does not
// start, leaves the game as it was, silently.
void pads_open();

// Takes a joystick event: the pad's new state goes through the device table,
// which queues the keys it makes (device_next). Returns 0 for any other event.
int pads_event(const SDL_Event &event);

#endif
