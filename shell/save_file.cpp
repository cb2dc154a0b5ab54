// Replacing a file whole or not at all; see save_file.h.
#include "shell/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

FileLimitAsError::FileLimitAsError() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_);
}

FileLimitAsError::~FileLimitAsError() {
    sigaction(SIGXFSZ, &saved_, nullptr);
}

namespace {

// Links followed before giving up, as the kernel does.
constexpr int MAX_LINKS = 40;

} // namespace

bool follow_links(std::string &path) {
    for (int hops = 0; hops < MAX_LINKS; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) {
            return false;
        }
        target[n] = '\0';
        // A relative target is relative to the folder that holds the link.
        size_t slash = path.rfind('/');
        if (target[0] == '/' || slash == std::string::npos) {
            path = target;
        } else {
            path = path.substr(0, slash + 1) + target;
        }
    }
    errno = ELOOP;
    return false;
}

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int write_all(int fd, const void *bytes, size_t size, off_t offset) {
    const char *next = static_cast<const char *>(bytes);
    while (size > 0) {
        ssize_t n = pwrite(fd, next, size, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        next += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

int put_in_place(int fd, const std::string &temp, const std::string &path) {
    int err = fsync(fd) != 0 ? errno : 0;
    if (close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        return err;
    }
    // Makes the rename itself survive a crash.
    int folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return 0;
}

const char *replace_with(int fd, const std::string &temp, const std::string &path,
                         const void *bytes, size_t size) {
    int err = write_all(fd, bytes, size, 0);
    if (err != 0) {
        close(fd);
    } else {
        err = put_in_place(fd, temp, path);
    }
    if (err != 0) {
        unlink(temp.c_str());
        return strerror(err);
    }
    return nullptr;
}
