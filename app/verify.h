// Verifying a recording (Zelvo --verify FILE): the game replayed as fast as it
// goes with nobody watching, and what it made of the recording printed as one
// JSON line for a program to read.
#ifndef ZELVO_APP_VERIFY_H
#define ZELVO_APP_VERIFY_H

// Sets the run up as a verification of the recording at `path` and loads it.
// A file that is no recording is reported at once (verdict "bad", status 2).
// Called by the command line, before SDL starts and the globals are built.
void verify_begin(const char *path);

#endif
