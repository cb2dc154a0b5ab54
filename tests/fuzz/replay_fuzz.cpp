// Feeds arbitrary bytes to the game as a replay file: it is refused with a
// reason or read whole, and what is read writes out as text that reads back
// to the same recording.
#include "shell/replay_file.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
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
