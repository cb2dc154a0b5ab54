// Replacing a file whole or not at all: the new bytes go to a file of their
// own beside the old one, which is synced and renamed over it, so that a
// crash, a kill or a full disk leaves the old file whole. The high-score
// table and a game's recording (shell/record_file.h) are both saved this way.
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

// Follows the symbolic links from `path` to the file they name, which may not
// exist yet: a player who links scores.dat or a recording elsewhere keeps the
// link, and the file goes to its target. False, with errno set, when the links
// loop or cannot be read.
bool follow_links(std::string &path);

// The folder part of a path, "." when it has none.
std::string folder_of(const std::string &path);

// Writes all of `size` bytes at `offset` on, going on after short writes and
// interrupts. Returns 0 or the error.
int write_all(int fd, const void *bytes, size_t size, off_t offset);

// Puts the written new file `fd`, called `temp`, in place of `path`: syncs
// and closes it, renames it over `path` and syncs the folder. Returns 0 or
// the error; on failure `temp` is left where it is.
int put_in_place(int fd, const std::string &temp, const std::string &path);

// Finishes a replacement: writes `bytes` into the new file `fd`, called
// `temp`, syncs and closes it, renames it over `path` and syncs the folder.
// On failure the new file is removed. Returns null, or why it failed.
const char *replace_with(int fd, const std::string &temp, const std::string &path,
                         const void *bytes, size_t size);

#endif
