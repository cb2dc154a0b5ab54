// The high-score table and its file scores.dat: eight 260-byte records, each a
// 256-byte name field and a big-endian score, 2080 bytes in all.
#include "scores/scores.h"
#include "shell/input.h"
#include "shell/replay_file.h"
#include "shell/save_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The table file, in the working directory.
const char scorefile[] = "scores.dat";

constexpr int NAME_SIZE = sizeof(ScoreEntry::name); // bytes of a name field
constexpr int RECORD_SIZE = NAME_SIZE + 4;          // name field and score
constexpr int FILE_SIZE = SCORE_ROWS * RECORD_SIZE; // the whole file
static_assert(FILE_SIZE == REPLAY_TABLE_BYTES, "a recording keeps the table as the file does");

// Names tried for the temporary file when the usual one is taken.
constexpr int TEMP_NAMES = 8;

// The table of a first start. The rest of every name field is zero.
const ScoreEntry default_table[SCORE_ROWS] = {
    {"Unknown User", 0}, {"Unknown User", 0}, {"Unknown User", 0}, {"Unknown User", 0},
    {"Unknown User", 0}, {"Unknown User", 0}, {"Unknown User", 0}, {"Unknown User", 0},
};

// Reads a score stored most significant byte first.
int32_t decode_score(const unsigned char *bytes) {
    uint32_t v = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
    return static_cast<int32_t>(v);
}

// Stores a score most significant byte first.
void encode_score(int32_t score, unsigned char *bytes) {
    uint32_t v = static_cast<uint32_t>(score);
    bytes[0] = static_cast<unsigned char>(v >> 24);
    bytes[1] = static_cast<unsigned char>(v >> 16);
    bytes[2] = static_cast<unsigned char>(v >> 8);
    bytes[3] = static_cast<unsigned char>(v);
}

// Reads up to the whole image from an open table file. Returns why it could
// not, or null. Only a regular file is read: a FIFO or a device named
// scores.dat would block the start or feed endless bytes.
const char *read_image(int fd, unsigned char *image) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return strerror(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    size_t got = 0;
    while (got < FILE_SIZE) {
        ssize_t n = read(fd, image + got, FILE_SIZE - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return strerror(errno);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return nullptr;
}

// The temporary name a save of `path` tries on its `attempt`th try: the file's
// own name, this process's id, and a number when the usual name is taken.
std::string temp_name(const std::string &path, int attempt) {
    std::string name = path + "." + std::to_string(static_cast<long>(getpid()));
    if (attempt > 0) {
        name += "." + std::to_string(attempt);
    }
    return name + ".tmp";
}

// The process id in a temporary name that temp_name could have given for a
// file called `base`, or 0 when `name` is no such name.
long temp_owner(const char *name, const std::string &base) {
    if (strncmp(name, base.c_str(), base.size()) != 0 || name[base.size()] != '.') {
        return 0;
    }
    const char *p = name + base.size() + 1;
    char *end = nullptr;
    errno = 0;
    long pid = strtol(p, &end, 10);
    if (end == p || *p < '1' || *p > '9' || errno != 0 || pid > INT_MAX) {
        return 0;
    }
    if (*end == '.' && end[1] >= '1' && end[1] <= '9') {
        strtol(end + 1, &end, 10);
    }
    return strcmp(end, ".tmp") == 0 ? pid : 0;
}

// Removes the temporary files that killed or crashed runs left beside `path`.
//
// A named temporary file is what rename() needs, and it exists for the whole
// write and sync, so a run killed then leaves it behind. Linux's unnamed
// O_TMPFILE files would shorten that window but not close it (the file still
// needs a name before rename() can put it in place), are missing on some file
// systems and need /proc or a capability to be named. Instead every save,
// and every start, clears the names that belong to processes that no longer
// exist: it works on any file system and whenever the run was stopped. Only
// regular files of this user are removed, so nothing planted at those names
// is touched; a live process's file is left to it (another process with a
// reused id merely keeps its leftover until that process is gone too).
void sweep_stale_temps(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR *dir = opendir(folder_of(path).c_str());
    if (dir == nullptr) {
        return;
    }
    const long self = getpid(); // holds no temporary file between two saves
    while (const dirent *entry = readdir(dir)) {
        long pid = temp_owner(entry->d_name, base);
        if (pid == 0 ||
            (pid != self && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH))) {
            continue;
        }
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
            unlinkat(dirfd(dir), entry->d_name, 0);
        }
    }
    closedir(dir);
}

// Opens a new temporary file beside `path`. It is always created here, never
// reused, and a symbolic link at its name is not followed, so nothing that
// was already there can be written to. Returns the descriptor, or -1 with
// errno set.
int create_temp(const std::string &path, std::string &temp) {
    for (int attempt = 0; attempt < TEMP_NAMES; ++attempt) {
        temp = temp_name(path, attempt);
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Overwrites the open table file itself, for a folder that refuses a
// temporary file. Not atomic, so only the last resort. Returns why it
// failed, or null.
const char *rewrite_in_place(int fd, const unsigned char *image) {
    // Under a file-size limit below the table the write would stop half way
    // through the old table; refuse before touching it.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(FILE_SIZE)) {
        return strerror(EFBIG);
    }
    int err = write_all(fd, image, FILE_SIZE, 0);
    if (err == 0 && ftruncate(fd, FILE_SIZE) != 0) {
        err = errno;
    }
    if (err == 0 && fsync(fd) != 0) {
        err = errno;
    }
    return err == 0 ? nullptr : strerror(err);
}

// Saves the image to `path`, a regular file or none. Returns why it failed, or null.
//
// The new table goes to a file of its own beside the old one and is renamed
// over it only once it is whole on disk, so a crash, a kill or a full disk
// leaves the previous table as it was.
const char *save_image(const std::string &path, const unsigned char *image) {
    sweep_stale_temps(path);
    // Opening the old file for writing tells whether the player lets us
    // replace it (a 0444 file is kept), gives the permissions to keep, and is
    // the way in when the folder refuses a new file.
    int old = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0 && errno != ENOENT) {
        return strerror(errno);
    }
    struct stat st = {};
    if (old >= 0 && (fstat(old, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(old);
        return "not a regular file";
    }

    FileLimitAsError quiet;
    std::string temp;
    int fd = create_temp(path, temp);
    if (fd < 0) {
        int err = errno;
        const char *reason = strerror(err);
        if (old >= 0 && (err == EACCES || err == EPERM)) {
            reason = rewrite_in_place(old, image);
        }
        if (old >= 0) {
            close(old);
        }
        return reason;
    }
    if (old >= 0) {
        // The replacement keeps the permissions the player gave the old file.
        fchmod(fd, st.st_mode & 07777);
        close(old);
    }
    return replace_with(fd, temp, path, image, FILE_SIZE);
}

} // namespace

void HighScores::from_bytes(const unsigned char *image) {
    for (int i = 0; i < SCORE_ROWS; ++i) {
        const unsigned char *record = image + i * RECORD_SIZE;
        memcpy(entries[i].name, record, NAME_SIZE);
        entries[i].score = decode_score(record + NAME_SIZE);
    }
}

void HighScores::to_bytes(unsigned char *image) const {
    for (int i = 0; i < SCORE_ROWS; ++i) {
        unsigned char *record = image + i * RECORD_SIZE;
        memcpy(record, entries[i].name, NAME_SIZE);
        encode_score(entries[i].score, record + NAME_SIZE);
    }
}

void HighScores::readfile() {
    keepfile = false;
    // A replay plays on the table of its recording and never opens the player's file.
    if (const unsigned char *recorded = input_replay_table()) {
        from_bytes(recorded);
        return;
    }
    // Non-blocking, so that a FIFO named scores.dat cannot hold up the start.
    int fd = open(scorefile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        memcpy(entries, default_table, sizeof entries);
        writefile();
        return;
    }
    // A short file leaves the rest of the image zero; a longer one is cut at 2080 bytes.
    unsigned char image[FILE_SIZE] = {};
    const char *reason = fd < 0 ? strerror(errno) : read_image(fd, image);
    if (fd >= 0) {
        close(fd);
    }
    if (reason != nullptr) {
        // The file may hold the player's table behind a permission or a
        // passing disk error: play, but never write over it.
        fprintf(stderr,
                "Couldn't read %s: %s; playing with the default table and leaving the file as "
                "it is\n",
                scorefile, reason);
        memcpy(entries, default_table, sizeof entries);
        keepfile = true;
        return;
    }
    from_bytes(image);
    std::string path = scorefile;
    if (follow_links(path)) {
        sweep_stale_temps(path);
    }
}

void HighScores::writefile() const {
    if (keepfile) {
        return; // reported when it could not be read
    }
    // A replay keeps its result in memory; the player's table stays as it was.
    if (input_mode() == INPUT_REPLAY) {
        return;
    }
    unsigned char image[FILE_SIZE];
    to_bytes(image);
    std::string path = scorefile;
    const char *reason = follow_links(path) ? save_image(path, image) : strerror(errno);
    if (reason != nullptr) {
        fprintf(stderr, "Couldn't save %s: %s\n", path.c_str(), reason);
    }
}

bool HighScores::qualifies(int score) const {
    return score > entries[SCORE_ROWS - 1].score;
}

void HighScores::insert(const char *newname, int score) {
    // Only the name and its terminator are copied; the rest of the last row's
    // field keeps what it held and goes to the file that way.
    ScoreEntry &last = entries[SCORE_ROWS - 1];
    size_t len = strnlen(newname, NAME_SIZE - 1);
    memcpy(last.name, newname, len);
    last.name[len] = '\0';
    last.score = score;

    // Seven passes of neighbour exchanges. Equal scores never change places,
    // so the new row ends up below every older row with its score.
    for (int pass = 0; pass < SCORE_ROWS - 1; ++pass) {
        for (int j = 0; j < SCORE_ROWS - 1; ++j) {
            if (entries[j].score < entries[j + 1].score) {
                std::swap(entries[j], entries[j + 1]);
            }
        }
    }
}
