// Replacing a file whole or not at all; see save_file.h.
#include "shell/save_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Links followed from a saved file's name before giving up, as the kernel does.
constexpr int MAX_LINKS = 40;

// How often a lock held by another process is asked for again, ms.
constexpr long LOCK_POLL_MS = 10;

long long monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Reads a process id as temp_name writes it: no sign, no leading zero, within
// an int. Moves `p` past it; false when there is none.
bool read_pid(const char *&p) {
    if (*p < '1' || *p > '9') {
        return false;
    }
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) {
            return false;
        }
        ++p;
    }
    return true;
}

// Hex digits of the random part of a temporary name.
constexpr int TAG_DIGITS = 8;

// The random part of a temporary name. Process ids repeat (in a container
// the game is always process 1 or 2), so a name made of the id alone is
// taken again and again by the files of killed runs. Never from rand(),
// whose numbers belong to the game.
uint32_t random_tag() {
    uint32_t tag = 0;
    if (getentropy(&tag, sizeof tag) != 0) {
        // Without the kernel's numbers, the clock's nanoseconds and a count
        // still differ from one try and one run to the next.
        static uint32_t count = 0;
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        tag = static_cast<uint32_t>(ts.tv_nsec) * 2654435761u ^ static_cast<uint32_t>(ts.tv_sec) ^
              ++count << 24;
    }
    return tag;
}

} // namespace

FileLimitAsError::FileLimitAsError() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_);
}

FileLimitAsError::~FileLimitAsError() {
    sigaction(SIGXFSZ, &saved_, nullptr);
}

FolderLock::FolderLock(const std::string &path, int wait_ms) {
    fd_ = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        problem_ = strerror(errno);
        return;
    }
    // Asked again and again rather than waited for, so that the wait has an
    // end without a timer signal that the game might not expect.
    const long long give_up = monotonic_ms() + wait_ms;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            problem_ = strerror(errno);
        } else if (monotonic_ms() >= give_up) {
            problem_ = "another process kept it locked";
        }
        if (problem_ != nullptr) {
            close(fd_);
            fd_ = -1;
            return;
        }
        struct timespec pause = {0, LOCK_POLL_MS * 1000000};
        nanosleep(&pause, nullptr);
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        close(fd_); // also ends the lock
    }
}

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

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

const char *save_target_problem(const std::string &path, struct stat &st) {
    if (lstat(path.c_str(), &st) != 0) {
        int err = errno;
        st = {};
        return err == ENOENT ? nullptr : strerror(err);
    }
    if (S_ISREG(st.st_mode)) {
        return nullptr;
    }
    return S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file";
}

std::string temp_name(const std::string &path, uint32_t tag, const char *ending) {
    char middle[32];
    snprintf(middle, sizeof middle, ".%ld.%08x", static_cast<long>(getpid()),
             static_cast<unsigned>(tag));
    return path + middle + ending;
}

bool is_temp_name(const char *name, const std::string &base, const char *ending) {
    if (strncmp(name, base.c_str(), base.size()) != 0 || name[base.size()] != '.') {
        return false;
    }
    const char *p = name + base.size() + 1;
    if (!read_pid(p) || *p++ != '.') {
        return false;
    }
    for (int i = 0; i < TAG_DIGITS; ++i, ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) {
            return false;
        }
    }
    return strcmp(p, ending) == 0;
}

int create_temp(const std::string &path, const char *ending, std::string &temp) {
    for (int attempt = 0; attempt < TEMP_NAMES; ++attempt) {
        temp = temp_name(path, random_tag(), ending);
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return -1;
        }
        // A sweep that found the new file before the lock took it away; the
        // name is then free again but belongs to the next try. Where the file
        // system has no locks the sweep cannot take one either, and leaves
        // the file alone.
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
            close(fd);
            continue;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void sweep_stale_temps(const std::string &path, const char *ending) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR *dir = opendir(folder_of(path).c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent *entry = readdir(dir)) {
        if (!is_temp_name(entry->d_name, base, ending)) {
            continue;
        }
        // Only this user's regular files: nothing planted at such a name is
        // opened or touched.
        struct stat named;
        if (fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != geteuid()) {
            continue;
        }
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A writer holds its file locked until it is renamed into place, so a
        // file that can be locked is one whose writer is gone. The name must
        // still be this very file, not a new one made since.
        struct stat held;
        struct stat now;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && held.st_nlink > 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev &&
            fstatat(dirfd(dir), entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_ino == held.st_ino && now.st_dev == held.st_dev) {
            unlinkat(dirfd(dir), entry->d_name, 0);
        }
        close(fd);
    }
    closedir(dir);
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
                         const void *bytes, size_t size, bool &replaced, bool keep_on_failure) {
    replaced = false;
    int err = write_all(fd, bytes, size, 0);
    if (err == 0 && fsync(fd) != 0) {
        err = errno;
    }
    // Renamed while still locked: a sweep must not take the file in between.
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        if (!keep_on_failure) {
            unlink(temp.c_str());
        }
        close(fd);
        return strerror(err);
    }
    replaced = true;
    close(fd);
    // Makes the rename itself survive a crash. A file system that cannot sync
    // a folder says EINVAL; any other failure means the new file may be lost.
    int folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        err = errno;
    } else {
        if (fsync(folder) != 0 && errno != EINVAL) {
            err = errno;
        }
        close(folder);
    }
    if (err == 0) {
        return nullptr;
    }
    static char reason[160];
    snprintf(reason, sizeof reason, "its folder could not be synced (%s)", strerror(err));
    return reason;
}
