// Feeds arbitrary bytes to the game as a replay file, text or compact: it is
// refused with a reason or read whole, and what is read writes out as text
// and as compact that read back to the same recording.
#include "shell/replay_file.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte's bits choose the form: bit 1 compact content after a
    // valid start, deflated here so that the fuzzer works on the codes
    // themselves, in the first compact layout when bit 3 is set too; bit 2 a
    // compact file's stream as it is. Otherwise text, and
    // an odd byte puts a valid start (version, seed, table) before the rest,
    // so that a short run reaches the record lines too, not only the 4160
    // digits of the table.
    std::string text;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] & 2) {
        std::string content = std::string(1, '\x07') + std::string(REPLAY_TABLE_BYTES, 'a') + rest;
        uLongf deflated = compressBound(content.size());
        text.assign(deflated, '\0');
        compress(reinterpret_cast<Bytef *>(&text[0]), &deflated,
                 reinterpret_cast<const Bytef *>(content.data()), content.size());
        text.resize(deflated);
        text.insert(0, data[0] & 8 ? "zelvo replay 2\n" : COMPACT_MAGIC);
    } else if (data[0] & 4) {
        text = COMPACT_MAGIC + rest;
    } else {
        if (data[0] & 1) {
            text = std::string(REPLAY_VERSION_LINE) + "\nseed 7\ntable " +
                   std::string(2 * REPLAY_TABLE_BYTES, 'a') + "\n";
        }
        text += rest;
    }

    Replay replay;
    std::string where = "unset";
    const char *problem = replay_read(text, replay, where);
    if (problem != nullptr) {
        if (*problem == '\0' || where == "unset") {
            __builtin_trap();
        }
        return 0;
    }
    std::string written = replay_text(replay);
    Replay back;
    if (replay_read(written, back, where) != nullptr || replay_text(back) != written ||
        back.records.size() != replay.records.size() ||
        memcmp(back.table, replay.table, sizeof back.table) != 0) {
        __builtin_trap();
    }
    // The compact form of what was read reads back to the same text.
    Replay compact;
    if (replay_read(replay_compact(replay), compact, where) != nullptr ||
        replay_text(compact) != written) {
        __builtin_trap();
    }
    return 0;
}
