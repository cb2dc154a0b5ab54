// Replacing a file whole or not at all: the new bytes go to a file of their
// own beside the old one, which is synced and renamed over it, so that a
// crash, a kill or a full disk leaves the old file whole. The high-score
// table and a game's recording are both saved this way, and share the rules
// below: what a link, a folder or a device at the path gets, how temporary
// files are named, and how those of writers that are gone are found again.
#ifndef ZELVO_SHELL_SAVE_FILE_H
#define ZELVO_SHELL_SAVE_FILE_H

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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

// An exclusive lock on the folder that holds a file, for a read, change and
// write of a file that several games share. It lives on the open folder, so
// it leaves nothing behind, works for a file that does not exist yet and for
// one that is replaced by rename, and ends with the process that held it.
class FolderLock {
public:
    // Locks the folder of `path`, waiting at most `wait_ms` for another holder.
    FolderLock(const std::string &path, int wait_ms);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Null while the lock is held; otherwise why it could not be had.
    const char *problem() const { return problem_; }

private:
    int fd_ = -1;                   // the open folder, while locked
    const char *problem_ = nullptr; // why the lock is not held, or null
};

// Names tried for a temporary file, each with a new random part, before giving up.
constexpr int TEMP_NAMES = 8;

// The folder part of a path, "." when it has none.
std::string folder_of(const std::string &path);

// Follows the symbolic links from `path` to the file they name, which may not
// exist yet: a player who links a file elsewhere keeps the link, and the save
// goes to its target. False, with errno set, when the links loop or cannot be
// read.
bool follow_links(std::string &path);

// What is at `path`, a name whose links were followed, for a save: null when
// it is a regular file or nothing yet (then `st.st_mode` is 0), otherwise why
// nothing may be saved there: a folder, a device, a FIFO or a socket is never
// replaced. `st` receives the file's status.
const char *save_target_problem(const std::string &path, struct stat &st);

// The temporary name of a save of `path`: the file's own name, this
// process's id, `tag` as eight lower-case hex digits and `ending` (".tmp" for
// the table), as in scores.dat.4242.0b5e91c3.tmp.
std::string temp_name(const std::string &path, uint32_t tag, const char *ending);

// True when the folder entry `name` is one that temp_name gives, in any
// process, for a file called `base` with `ending`, and nothing else.
bool is_temp_name(const char *name, const std::string &base, const char *ending);

// Creates a new temporary file beside `path`, named by temp_name with a
// random tag, another one for each name that is taken. It is always
// created here, never reused, and a symbolic link at its name is not
// followed, so nothing that was already there can be written to. While the
// descriptor is open the file is locked (flock), which tells a sweep that its
// writer is alive. Returns the descriptor, or -1 with errno set.
int create_temp(const std::string &path, const char *ending, std::string &temp);

// Removes the temporary files that writers which are gone left beside `path`:
// exactly the names create_temp makes with `ending`, regular files of this
// user that no writer holds locked. A writer on another machine or in another
// process namespace keeps its file, since only its lock is asked.
void sweep_stale_temps(const std::string &path, const char *ending);

// Writes all of `size` bytes at `offset` on, going on after short writes and
// interrupts. Returns 0 or the error.
int write_all(int fd, const void *bytes, size_t size, off_t offset);

// Finishes a replacement: writes `bytes` into the new file `fd` made by
// create_temp and called `temp`, syncs it, renames it over `path` while still
// holding its lock, closes it and syncs the folder. On failure the new file is
// removed, unless `keep_on_failure`: a recording's new file is the only copy
// of its game. Returns null, or why it failed; `replaced` tells whether the
// new file took the old one's place (only the folder's sync can fail after that).
const char *replace_with(int fd, const std::string &temp, const std::string &path,
                         const void *bytes, size_t size, bool &replaced,
                         bool keep_on_failure = false);

#endif
