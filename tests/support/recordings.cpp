// Recordings for tests: see recordings.h.
#include "tests/support/recordings.h"
#include "shell/replay_file.h"
#include "tests/support/process.h"

#include <zlib.h>

// Both helpers pass whole files through memory as strings: one parses a recording and writes it
// out again, the other deflates content behind a magic prefix.
std::string recording_text(const std::string &path) {
    Replay replay;
    std::string where;
    if (replay_read(read_file(path), replay, where) != nullptr) {
        return "";
    }
    return replay_text(replay);
}

std::string compact_file(const std::string &content) {
    uLongf size = compressBound(content.size());
    std::string deflated(size, '\0');
    compress(reinterpret_cast<Bytef *>(&deflated[0]), &size,
             reinterpret_cast<const Bytef *>(content.data()), content.size());
    // compress has lowered size from the worst-case bound to the bytes written.
    deflated.resize(size);
    return COMPACT_MAGIC + deflated;
}
