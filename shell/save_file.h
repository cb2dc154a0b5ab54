// Replacing a file whole or not at all.
#ifndef ZELVO_SHELL_SAVE_FILE_H
#define ZELVO_SHELL_SAVE_FILE_H

#include <string>

// Writes `bytes` to a new file beside `path`, syncs it and renames it over
// `path`, so a crash, a kill or a full disk leaves the old file whole.
// Returns null, or why it failed.
const char *save_file(const char *path, const std::string &bytes);

#endif
