// The browser build's SDL 1.2 layer: the calls the page's JavaScript
// (sdl_browser.js) answers for the C++ side.
#ifndef ZELVO_WEB_SDL_WEB_H
#define ZELVO_WEB_SDL_WEB_H

#include <SDL/SDL.h>

// Called after each frame reaches the canvas: hands control to the browser
// when no SDL_Delay has done so since the frame before (sdl_events.cpp).
void web_frame_shown();

// Entries the page queues beside SDL's own event types (zelvo_next_event),
// which the layer hands to the device table instead of the game; the page
// (devices.js) uses the same numbers.
enum WebDeviceEntry {
    WEB_TOUCH = 0x70,  // a touch button: control, 1 down or 0 up
    WEB_PAD = 0x71,    // a pad's state: index, buttons, stick x, stick y
    WEB_HIDDEN = 0x72, // the page was hidden
};

// Whether SDL 1.2 would make a surface of width x height pixels; when not, says
// why through SDL_SetError. Pictures are measured with it before they are
// decoded, so a hostile header costs no memory (sdl_video.cpp).
bool surface_size_fits(long long width, long long height);

extern "C" {

// Sizes the canvas for a new display of w x h pixels.
void zelvo_open_canvas(int w, int h);

// Paints w x h pixels of RGBA bytes onto the canvas.
void zelvo_present(const Uint8 *rgba, int w, int h);

// Enters full screen (on = 1) or leaves it (on = 0); waits for the browser's
// answer and returns 1 when the page is where it was asked to be.
int zelvo_request_fullscreen(int on);

// Asks the player, on a page whose game a board would take, whether to
// leave the game; waits for the answer. Returns 1 to leave (also where
// nothing is asked), 0 to keep playing.
int zelvo_ask_leave(void);

// Shows the window caption to assistive tools; the page keeps its own title.
void zelvo_set_caption(const char *title);

// Starts listening to the canvas's keys and pointer.
void zelvo_start_input(void);

// Starts the touch buttons, the canvas's taps and the typing field.
void zelvo_start_devices(void);

// Reads the browser's pads and queues the state of each one that changed.
void zelvo_read_pads(void);

// Takes the oldest input event: returns its SDL 1.2 event type, or 0 when
// none waits, and fills fields with its numbers (key symbol, modifiers and
// the character typed, or x, y and button). With null fields the event is
// left in the queue.
int zelvo_next_event(int *fields);
}

#endif
