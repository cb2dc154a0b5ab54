// Drawing on the display through the frame list (see kd.h): the shell's
// pictures, painter and font draw through these three, which list the
// operation while a frame is listed and draw it at once otherwise.
#ifndef ZELVO_SHELL_FRAME_LIST_H
#define ZELVO_SHELL_FRAME_LIST_H

#include <SDL/SDL.h>

struct SFont_Face;

// All of `source` with its top-left corner at (x, y) on `target`.
void draw_picture(SDL_Surface *source, SDL_Surface *target, int x, int y);

// A solid rectangle on `target`.
void draw_rect(SDL_Surface *target, SDL_Rect rect, Uint32 colour);

// `text` with the pen at (x, y) on `target`.
void draw_text(SFont_Face *face, SDL_Surface *target, int x, int y, const char *text);

// Starts the frame's list with the clear of the whole display; kdframe's first drawing.
void begin_frame_list();

#endif
