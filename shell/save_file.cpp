// Replacing a file whole or not at all: a temporary file beside it, synced,
// then renamed over it.
#include "shell/save_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The folder part of a path, "." when it has none.
std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all of `bytes`, going on after short writes and interrupts. Returns 0 or the error.
int write_all(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

const char *save_file(const char *path, const std::string &bytes) {
    // A file-size limit would kill the game with SIGXFSZ half way; ignored
    // while saving, it turns into an error like any other.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved);

    // Created here, never reused, and a link at its name is not followed.
    std::string temp =
        std::string(path) + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
    int err = 0;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
    } else {
        err = write_all(fd, bytes);
        if (err == 0 && fsync(fd) != 0) {
            err = errno;
        }
        if (close(fd) != 0 && err == 0) {
            err = errno;
        }
        if (err == 0 && rename(temp.c_str(), path) != 0) {
            err = errno;
        }
        if (err != 0) {
            unlink(temp.c_str());
        }
    }
    sigaction(SIGXFSZ, &saved, nullptr);
    if (err != 0) {
        return strerror(err);
    }
    // Makes the rename itself survive a crash.
    int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return nullptr;
}
