// Replacing a file whole or not at all: the new bytes go to a file of their
// own beside the old one, which is synced and renamed over it, so that a
// crash, a kill or a full disk leaves the old file whole. The high-score
// table and a game's recording are both saved this way.
#ifndef ZELVO_SHELL_SAVE_FILE_H
#define ZELVO_SHELL_SAVE_FILE_H

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// A file-size limit would kill the game with SIGXFSZ in the middle of a save.
// While one of these lives the signal is ignored, so the write fails with
// EFBIG instead and the game goes on.
class FileLimitAsError {
public:
    FileLimitAsError();
    ~FileLimitAsError();
    FileLimitAsError(const FileLimitAsError &) = delete;
    FileLimitAsError &operator=(const FileLimitAsError &) = delete;

private:
    struct sigaction saved_ = {};
};

// The folder part of a path, "." when it has none.
std::string folder_of(const std::string &path);

// Writes all of `size` bytes at `offset` on, going on after short writes and
// interrupts. Returns 0 or the error.
int write_all(int fd, const void *bytes, size_t size, off_t offset);

// Finishes a replacement: writes `bytes` into the new file `fd`, called
// `temp`, syncs and closes it, renames it over `path` and syncs the folder.
// On failure the new file is removed. Returns null, or why it failed.
const char *replace_with(int fd, const std::string &temp, const std::string &path,
                         const void *bytes, size_t size);

// Saves `bytes` as `path` through a new file named after this process.
// Returns null, or why it failed.
const char *save_file(const char *path, const std::string &bytes);

#endif
