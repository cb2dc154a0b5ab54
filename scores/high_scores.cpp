// The high-score table and its file scores.dat: eight 260-byte records, each a
// 256-byte name field and a big-endian score, 2080 bytes in all.
#include "scores/scores.h"
#include "shell/input.h"
#include "shell/replay_file.h"
#include "shell/save_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// The ending of the table's temporary files; only these names are ever swept.
const char temp_ending[] = ".tmp";

// How long a save waits for another game's save to end, ms.
constexpr int LOCK_WAIT_MS = 2000;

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

// The table file as a save finds it.
struct OldTable {
    int fd = -1;         // open for reading and writing; -1 when there is no file yet
    struct stat st = {}; // its owner, group and mode

    OldTable() = default;
    OldTable(const OldTable &) = delete;
    OldTable &operator=(const OldTable &) = delete;
    ~OldTable() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Opens the table file at `path` for a save. Returns why it may not be
// replaced, or null.
const char *open_old(const std::string &path, OldTable &old) {
    if (const char *problem = save_target_problem(path, old.st)) {
        return problem;
    }
    if (old.st.st_mode == 0) {
        return nullptr; // none yet
    }
    // A file without any write permission is the player's way of keeping it
    // as it is. Root could open it for writing all the same, so the mode
    // bits themselves are asked.
    if ((old.st.st_mode & 0222) == 0) {
        return strerror(EACCES);
    }
    // For writing too: whether this user may change it, and the way in when
    // the folder refuses a new file.
    old.fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (old.fd < 0) {
        return strerror(errno);
    }
    if (fstat(old.fd, &old.st) != 0 || !S_ISREG(old.st.st_mode)) {
        return "not a regular file";
    }
    return nullptr;
}

// Overwrites the open table file itself, for a folder that refuses a
// temporary file or a file whose owner this user cannot give a new one. Not
// atomic, so only the last resort. Returns why it failed, or null.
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

// Puts the image at `path` in the place of `old`. Returns why it failed, or
// null; `written` tells whether the image reached the file.
//
// The new table goes to a file of its own beside the old one and is renamed
// over it only once it is whole on disk, so a crash, a kill or a full disk
// leaves the previous table as it was.
const char *save_image(const std::string &path, const OldTable &old, const unsigned char *image,
                       bool &written) {
    written = false;
    std::string temp;
    int fd = create_temp(path, temp_ending, temp);
    int err = fd < 0 ? errno : 0;
    // The new file takes the old one's owner, group and mode, so that a save
    // by root or by a player sharing the table with a group takes it from
    // nobody. Where that is not allowed the file is changed in place.
    if (fd >= 0 && old.fd >= 0 && fchown(fd, old.st.st_uid, old.st.st_gid) != 0) {
        err = errno;
        unlink(temp.c_str());
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        if (old.fd < 0 || (err != EACCES && err != EPERM)) {
            return strerror(err);
        }
        const char *reason = rewrite_in_place(old.fd, image);
        written = reason == nullptr;
        return reason;
    }
    if (old.fd >= 0) {
        fchmod(fd, old.st.st_mode & 07777);
    }
    return replace_with(fd, temp, path, image, FILE_SIZE, written);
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

void HighScores::merge_into(unsigned char *image) const {
    HighScores found;
    found.from_bytes(image);
    for (int i = 0; i < unsaved_count; ++i) {
        if (found.qualifies(unsaved[i].score)) {
            found.place(unsaved[i].name, unsaved[i].score);
        }
    }
    found.to_bytes(image);
}

void HighScores::readfile() {
    keepfile = false;
    unsaved_count = 0;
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
        sweep_stale_temps(path, temp_ending);
    }
}

void HighScores::writefile() {
    if (keepfile) {
        return; // reported when it could not be read
    }
    // A replay keeps its result in memory; the player's table stays as it was.
    if (input_mode() == INPUT_REPLAY) {
        return;
    }
    std::string path = scorefile;
    if (!follow_links(path)) {
        fprintf(stderr, "Couldn't save %s: %s\n", path.c_str(), strerror(errno));
        return;
    }
    FileLimitAsError quiet;
    // Other games may share the file: what they saved since this one read it
    // is read again and kept, and this run's new names are stored into it.
    // Without the lock (a slow disk, another game stuck in its save, a file
    // system without locks) the file is still read and merged into just
    // before the rename, so no name it holds is lost; only two saves in the
    // same instant can still race.
    FolderLock lock(path, LOCK_WAIT_MS);
    if (lock.problem() != nullptr) {
        fprintf(stderr, "Couldn't lock %s: %s; merging without the lock\n", path.c_str(),
                lock.problem());
    }
    sweep_stale_temps(path, temp_ending);
    OldTable old;
    unsigned char image[FILE_SIZE] = {};
    const char *reason = open_old(path, old);
    if (reason == nullptr) {
        // Only a missing file is replaced by the default table.
        if (old.fd < 0) {
            HighScores first;
            memcpy(first.entries, default_table, sizeof first.entries);
            first.to_bytes(image);
        } else {
            reason = read_image(old.fd, image);
        }
        merge_into(image);
    }
    bool written = false;
    if (reason == nullptr) {
        reason = save_image(path, old, image, written);
    }
    if (written) {
        unsaved_count = 0; // in the file now; a later save must not store them twice
    }
    if (reason != nullptr) {
        fprintf(stderr, "Couldn't save %s: %s\n", path.c_str(), reason);
    }
}

bool HighScores::qualifies(int score) const {
    return score > entries[SCORE_ROWS - 1].score;
}

void HighScores::place(const char *newname, int score) {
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

void HighScores::insert(const char *newname, int score) {
    place(newname, score);
    // Noted for the next save. Once eight are waiting, the lowest (the latest
    // among equals) can never reach a table: the eight others all stay above
    // it in any table the merge puts them into.
    int weakest = unsaved_count;
    if (unsaved_count == SCORE_ROWS) {
        weakest = 0;
        for (int i = 1; i < SCORE_ROWS; ++i) {
            if (unsaved[i].score <= unsaved[weakest].score) {
                weakest = i;
            }
        }
        if (score <= unsaved[weakest].score) {
            return;
        }
        std::copy(unsaved + weakest + 1, unsaved + SCORE_ROWS, unsaved + weakest);
        --unsaved_count;
    }
    ScoreEntry &noted = unsaved[unsaved_count++];
    size_t len = strnlen(newname, NAME_SIZE - 1);
    memcpy(noted.name, newname, len);
    noted.name[len] = '\0';
    noted.score = score;
}
