// Replacing a file whole or not at all; see save_file.h.
#include "shell/save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

const char *replace_with(int fd, const std::string &temp, const std::string &path,
                         const void *bytes, size_t size) {
    int err = write_all(fd, bytes, size, 0);
    if (err == 0 && fsync(fd) != 0) {
        err = errno;
    }
    if (close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        unlink(temp.c_str());
        return strerror(err);
    }
    // Makes the rename itself survive a crash.
    int folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return nullptr;
}

const char *save_file(const char *path, const std::string &bytes) {
    FileLimitAsError quiet;
    // Created here, never reused, and a link at its name is not followed.
    std::string temp =
        std::string(path) + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return strerror(errno);
    }
    return replace_with(fd, temp, path, bytes.data(), bytes.size());
}
