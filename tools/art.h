// Art: the pictures of the game, each painted by one function.
#ifndef ZELVO_TOOLS_ART_H
#define ZELVO_TOOLS_ART_H

#include "raster.h"
#include "type.h"

// One palette for every picture: neon light on a dark blue-violet night.
namespace palette {
const Rgb night = rgb(6, 5, 22); // top of every backdrop
const Rgb dusk = rgb(20, 7, 38); // bottom of every backdrop
const Rgb well = rgb(5, 5, 16);  // inside the board and the preview box
const Rgb cyan = rgb(40, 220, 255);
const Rgb pink = rgb(255, 70, 190);
const Rgb violet = rgb(140, 90, 255);
const Rgb white = rgb(255, 255, 255);
} // namespace palette

// Block pictures, indexed by colour code: 0 empty, 1 to 9 colours, 10 clear.
extern const char *const block_files[11];

// Paints the block of a colour code (1 to 10) into the w x h rectangle at
// (x, y); its inner mark scales with the height.
void paint_block(Canvas &c, int code, int x, int y, int w, int h);

// The 32 x 16 picture of a colour code (0 to 10).
Canvas block_picture(int code);

// The 640 x 480 pictures.
Canvas intro_picture(Typeface &face);
Canvas start_picture(Typeface &face);
Canvas game_background(Typeface &face);

// The start-menu cursor on its magenta key colour.
Canvas cursor_picture();

// The bitmap font sheet: marker row, then glyphs 33 to 126.
Canvas font_sheet(Typeface &face);

// The 64 x 64 desktop icon, transparent around a rounded tile.
Canvas icon_picture();

#endif
