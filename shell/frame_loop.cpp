// The window object and the frame loop that drives every screen.
#include "shell/kd.h"
#include "shell/frame_list.h"
#include "shell/input.h"

#include <cinttypes>
#include <cstdint>

// The shortest frame. Screens that do not wait on their own would otherwise
// redraw as fast as the machine allows, a whole core for nothing a player sees;
// the running game's 30 ms step already lasts longer, so its pace is unchanged.
static const Uint32 FRAME_MIN = 16; // ms

// The window. Surface, slots and active set by main (surface again by the
// options' Apply); screen written by load, the handlers, render and gameover.
KdWindow kdhwnd;

// Hands one event to the slot of its type, then to the raw event hook.
static void dispatch(SDL_Event *event) {
    switch (event->type) {
    case SDL_KEYDOWN:
        if (kdhwnd.keydown != nullptr) {
            kdhwnd.keydown(event->key.keysym.sym);
        }
        break;
    case SDL_KEYUP:
        if (kdhwnd.keyup != nullptr) {
            kdhwnd.keyup(event->key.keysym.sym);
        }
        break;
    case SDL_MOUSEMOTION:
        if (kdhwnd.mousemove != nullptr) {
            kdhwnd.mousemove(event->motion.x, event->motion.y);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (kdhwnd.mousedown != nullptr) {
            kdhwnd.mousedown(event->button.button, event->button.x, event->button.y);
        }
        break;
    case SDL_VIDEOEXPOSE:
        forget_shown_frame(); // the window lost its picture: the next frame is sent
        break;
    case SDL_QUIT:
        puts("Quit called!");
        kdhwnd.active = 0;
        break;
    default:
        break;
    }
    if (kdhwnd.onevent != nullptr) {
        kdhwnd.onevent(event);
    }
}

void kdframe() {
    input_frame();
    Uint32 start = input_ticks();
    begin_frame_list(); // the clear
    kdhwnd.render(kdhwnd.screen);
    // A render that did not show its frame still leaves it drawn.
    end_frame_list();
    // The whole batch is dispatched even when a handler ends the loop, so
    // `active` is looked at only once the queue is empty.
    SDL_Event event;
    while (input_poll(&event)) {
        dispatch(&event);
    }
    // Unsigned difference, so a clock that wraps between the two reads still
    // gives the frame's true length.
    Uint32 spent = input_ticks() - start;
    if (spent < FRAME_MIN) {
        input_delay(FRAME_MIN - spent);
    }
}

void kdloop() {
    while (kdhwnd.active == 1) {
        kdframe();
    }
}

SDL_Surface *kdsetmode(Uint32 flags, const char *caption) {
    SDL_Surface *surface = SDL_SetVideoMode(640, 480, 32, flags);
    if (surface == nullptr) {
        fprintf(stderr, "Couldn't create a surface: %s\n", SDL_GetError());
        return nullptr;
    }
    forget_shown_frame();
    SDL_WM_SetCaption(caption, nullptr);
    printf("SDL Surface Created %" PRIxPTR "\n", reinterpret_cast<uintptr_t>(surface));
    puts("Successfully initalized"); // Kept as players know it.
    return surface;
}
