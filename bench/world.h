// What the benchmarks share: the display and the game's own artwork, as main
// leaves them, and a busy board without triples.
#ifndef ZELVO_BENCH_WORLD_H
#define ZELVO_BENCH_WORLD_H

// Starts SDL under the dummy driver (unless another is chosen), opens the
// 640 x 480 display and loads every picture and the font from img/ under the
// working directory. Does nothing when the world is already up; ends the
// process when SDL or the font cannot start.
void world_open();

// Releases every picture and the font and stops SDL; safe when SDL is already down.
void world_close();

// A new game whose rows `from` to 16 are full of colours with no triple in any
// direction; the piece stays at its entry place.
void calm_board(int from);

#endif
