// Turns a recording into its other form: see convert.h.
#include "app/convert.h"
#include "shell/input.h"
#include "shell/replay_file.h"
#include "shell/save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first bytes of IN tell its form; a text recording starts otherwise.
bool is_compact(const char *path) {
    char start[COMPACT_MAGIC_BYTES] = {};
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    size_t got = fread(start, 1, sizeof start, f);
    fclose(f);
    return compact_version(std::string(start, got)) != 0;
}

} // namespace

void convert_recording(const char *in, const char *out) {
    Replay replay;
    input_read_replay(in, replay);
    std::string bytes = is_compact(in) ? replay_text(replay) : replay_compact(replay);
    // A new file only: a recording already at OUT is never written over.
    int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int err = fd < 0 ? errno : write_all(fd, bytes.data(), bytes.size(), 0);
    if (fd >= 0 && close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        fprintf(stderr, "Couldn't write the recording %s: %s\n", out, strerror(err));
        if (fd >= 0) {
            unlink(out);
        }
        exit(2);
    }
    exit(0);
}
