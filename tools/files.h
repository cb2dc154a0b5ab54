// Files: the two picture formats the game reads, written byte for byte the
// same on every run.
#ifndef ZELVO_TOOLS_FILES_H
#define ZELVO_TOOLS_FILES_H

#include "raster.h"

#include <string>

// An opaque canvas as an uncompressed 32-bit BMP whose pixels are laid out
// like the usual 32-bit display surface (red 0xFF0000, green 0xFF00, blue
// 0xFF, no alpha), so the game blits it without conversion.
void write_bmp(const std::string &path, const Canvas &c);

// A canvas as an 8-bit RGBA PNG without time stamps or text chunks.
void write_png(const std::string &path, const Canvas &c);

#endif
