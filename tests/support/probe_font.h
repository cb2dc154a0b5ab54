// The probe font and the text reader: a real font whose glyphs spell their
// own character codes, so a test reads back from the display what the player
// would read there and compares it with the expected string and position.
#ifndef ZELVO_TESTS_PROBE_FONT_H
#define ZELVO_TESTS_PROBE_FONT_H

#include "shell/kd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct SFont_Face;

// A font picture laid out as the font module expects: one-column marker runs,
// and for every character from 33 to 126 a glyph three columns wide whose
// first column is solid white and whose second spells the character code in
// bits, top row lowest. A blank is as wide as a glyph.
SDL_Surface *make_probe_sheet();

// The same picture read by the font module; null when the module refuses it.
SFont_Face *make_probe_font();

// Puts a fresh probe font into the global `font`, writing on kdhwnd. The font
// must load: a refusal fails the calling test. Whoever restores the world
// (WorldSnapshot) or unload() frees it.
void use_probe_font();

// Display pixel value of a colour.
Uint32 display_rgb(int r, int g, int b);

// Raw display pixel at (x, y).
Uint32 display_pixel(int x, int y);

// True when the display pixel at (x, y) is the probe font's white.
bool white_at(int x, int y);

// Reads `count` characters written with the probe font at pen (x, y) on the
// display; a blank where nothing was drawn and past the display's edges.
std::string read_text(int x, int y, size_t count);

// How the probe font shows `text`: every character below 33 as a blank.
std::string shown(const std::string &text);

// One line of text as the player should read it, with its pen position.
struct TextLine {
    int x, y; // pen position, pixels
    std::string text;
};

// Success when the display shows `line` at its place, followed by one blank
// character, so that no longer text hides behind it; otherwise says what was
// read instead.
testing::AssertionResult shows(const TextLine &line);

// White pixels of the display outside the boxes that `lines` cover: text
// drawn where none is expected.
int white_outside(const std::vector<TextLine> &lines);

#endif
