// A compact file's content, whichever inflate the build links.
#include "format/compact_recording.h"
#include "format/compact_stream.h"

// Returns null on success, otherwise the problem as text. Files of both compact layouts pass, and
// the result does not say which.
const char *compact_content(const std::string &file, std::string &content) {
    // A match proves the file has at least 15 bytes, so the size subtraction below cannot wrap.
    if (compact_version(file) == 0) {
        return "not a replay file of this version";
    }
    bool whole = false;
    size_t after = 0;
    const unsigned char *stream = reinterpret_cast<const unsigned char *>(file.data());
    if (const char *problem =
            compact_inflate(stream + COMPACT_MAGIC_BYTES, file.size() - COMPACT_MAGIC_BYTES,
                            COMPACT_MAX_CONTENT, content, whole, after)) {
        return problem;
    }
    return after > 0 ? "data after the compressed stream" : nullptr;
}
