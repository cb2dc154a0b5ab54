// Feeds arbitrary bytes to the game as a replay file: it is refused with a
// reason or read whole, and what is read writes out as text that reads back
// to the same recording.
#include "shell/replay_file.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // An odd first byte puts a valid start (version, seed, table) before the
    // rest, so that a short run reaches the record lines too, not only the
    // 4160 digits of the table.
    std::string text;
    if (data[0] & 1) {
        text = std::string(REPLAY_VERSION_LINE) + "\nseed 7\ntable " +
               std::string(2 * REPLAY_TABLE_BYTES, 'a') + "\n";
    }
    text.append(reinterpret_cast<const char *>(data + 1), size - 1);

    Replay replay;
    int line = -1;
    const char *problem = replay_parse(text, replay, line);
    if (problem != nullptr) {
        if (*problem == '\0' || line < 0) {
            __builtin_trap();
        }
        return 0;
    }
    std::string written = replay_text(replay);
    Replay back;
    if (replay_parse(written, back, line) != nullptr || replay_text(back) != written ||
        back.records.size() != replay.records.size() ||
        memcmp(back.table, replay.table, sizeof back.table) != 0) {
        __builtin_trap();
    }
    return 0;
}
