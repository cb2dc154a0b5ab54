// The high-score table and its file scores.dat: eight 260-byte records, each a
// 256-byte name field and a big-endian score, 2080 bytes in all.
#include "scores/scores.h"
#include "shell/input.h"
#include "shell/replay_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The table file, in the working directory.
const char scorefile[] = "scores.dat";

constexpr int NAME_SIZE = sizeof(ScoreEntry::name); // bytes of a name field
constexpr int RECORD_SIZE = NAME_SIZE + 4;          // name field and score
constexpr int FILE_SIZE = SCORE_ROWS * RECORD_SIZE; // the whole file
static_assert(FILE_SIZE == REPLAY_TABLE_BYTES, "a recording keeps the table as the file does");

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

// Writes all of `size` bytes, going on after short writes and interrupts.
bool write_all(int fd, const unsigned char *bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Makes a finished rename in the working directory survive a crash.
void sync_directory() {
    int fd = open(".", O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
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
    // A replay plays on the table of its recording and never opens the player's file.
    if (const unsigned char *recorded = input_replay_table()) {
        from_bytes(recorded);
        return;
    }
    FILE *file = fopen(scorefile, "rb");
    if (file == nullptr) {
        memcpy(entries, default_table, sizeof entries);
        writefile();
        return;
    }
    // A short file leaves the rest of the image zero; a longer one is cut at 2080 bytes.
    unsigned char image[FILE_SIZE] = {};
    fread(image, 1, sizeof image, file);
    fclose(file);
    from_bytes(image);
}

void HighScores::writefile() const {
    // A replay keeps its result in memory; the player's table stays as it was.
    if (input_mode() == INPUT_REPLAY) {
        return;
    }
    unsigned char image[FILE_SIZE];
    to_bytes(image);

    // The new table goes to a file of its own beside scores.dat and is renamed
    // over it only once it is whole on disk, so a crash, a kill or a full disk
    // leaves the previous table as it was.
    char temp[64];
    snprintf(temp, sizeof temp, "%s.%ld.tmp", scorefile, static_cast<long>(getpid()));
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        return;
    }
    // The replacement keeps the permissions the player gave the old file.
    struct stat old;
    if (stat(scorefile, &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    }
    bool ok = write_all(fd, image, sizeof image) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp, scorefile) != 0) {
        unlink(temp);
        return;
    }
    sync_directory();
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
