// Asset paths, and the entry points that load and release every picture and the font.
#ifndef ZELVO_SHELL_ASSETS_H
#define ZELVO_SHELL_ASSETS_H

// The last path built by getPath. Written by getPath only; read by its caller at once.
extern char stemp[280];

// Returns stemp holding "<working directory>/<relative>". Overwritten by the next call.
char *getPath(const char *relative);

// load and unload are defined in app/load.cpp, the one place that knows every
// part of the game; they are declared here so that the options' Apply can
// reload without reaching up.

// Loads every picture and the font, resets the game, connects the drawing
// objects and input handlers to kdhwnd and shows `screen`. Ends the process
// with status 1 when the font cannot be loaded.
void load(int screen);

// Releases the font and every picture; load() follows it within the same key press.
void unload();

#endif
