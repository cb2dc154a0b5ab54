// Zelvo --convert IN OUT: a recording turned into its other form, text to
// compact or compact to text, with every record kept.
#ifndef ZELVO_APP_CONVERT_H
#define ZELVO_APP_CONVERT_H

// Reads IN (refused as --replay refuses a bad file, status 2), writes OUT,
// a new file, in the other form, and ends the process: 0, or 2 when OUT
// cannot be written.
[[noreturn]] void convert_recording(const char *in, const char *out);

#endif
